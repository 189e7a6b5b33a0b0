#include "quox/decode.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "console/progress.h"
#include "container/container_format.h"
#include "container/header.h"
#include "lzw/codec_files.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/working_files.h"
#include "quox/block_copy.h"
#include "quox/codec_messages.h"
#include "quox/header_file.h"
#include "quox/password.h"
#include "quox/pipeline_files.h"
#include "quox/screen.h"

namespace quox {

namespace {

using ContainerHeader = container::ContainerHeader;
using platform::Access;
using platform::File;

// Reads and parses the header from `start`, the first bytes of the source as
// stored; false when it cannot be trusted to drive the cipher (a foreign or
// damaged file).
bool readTrustedHeader(RunState& state, std::span<const std::uint8_t> start) {
  const std::uint16_t headerLength = container::probeHeaderLength(state.coding, start);
  if (headerLength > container::HeaderBufferSize) return false;
  container::readHeader(state.coding, start, headerLength);
  container::parseHeader(state.coding);
  return container::headerIsConsistent(state.coding, state.source.size());
}

bool keyTablesAgree(const RunState& state) {
  const auto depth = static_cast<std::size_t>(state.coding.keyDepth);
  return std::equal(state.coding.keyTable1.begin(), state.coding.keyTable1.begin() + depth,
                    state.coding.keyTable2.begin());
}

// The working files of a decoding, each held from its creation to its removal.
struct DecodeFiles {
  platform::WorkingFile first;   // quox_bak.001, later quox_bak.000
  platform::WorkingFile rest;    // quox_bak.002
  platform::WorkingFile joined;  // quox_bak
  platform::WorkingFile plain;   // input.$$$
};

// Splits the source into its first part and the rest, so that the target
// may name the source itself.
void splitSource(RunState& state, platform::WorkingFiles& files, DecodeFiles& work, console::Console& console) {
  state.source.seek(0);
  work.first = files.create(FirstPartFile);
  const std::size_t count = state.source.read(state.coding.dataBlock.data(), FirstPartLength);
  writeBlock(state.coding.dataBlock, count, work.first.file());
  console.advanceProgress(count);
  work.rest = files.create(SecondPartFile);
  copyBlocks(state.coding.dataBlock, state.source, work.rest.file(), console);
}

// Drops the header from the first part, which holds all of it: the header
// is at most HeaderBufferSize bytes.
void stripHeader(RunState& state, platform::WorkingFiles& files, DecodeFiles& work) {
  platform::WorkingFile block = std::move(work.first);
  files.rename(block, FirstBlockFile);
  work.first = files.create(FirstPartFile);
  block.file().seek(0);
  const std::size_t count = readBlock(state.coding.dataBlock, block.file());
  const auto header = static_cast<std::size_t>(state.coding.headerLength);
  if (count > header) work.first.file().write(state.coding.dataBlock.data() + header, count - header);
  files.remove(block);
}

// Joins the parts into the ciphered payload where the rest stands: the
// stripped first part goes in front of it, and the rest, renamed, is the
// payload.
void joinParts(RunState& state, platform::WorkingFiles& files, DecodeFiles& work, console::Console& console) {
  std::vector<std::uint8_t> first(static_cast<std::size_t>(work.first.file().size()));
  if (work.first.file().readAt(0, first.data(), first.size()) != first.size())
    throw platform::DosError(platform::dos::ReadPastEnd, platform::site::Read, work.first.file().shownName());
  console.advanceProgress(first.size());
  rewriteInPlace(state.coding, Cipher::None, work.rest.file(), first, console);
  files.remove(work.first);
  files.rename(work.rest, CipheredPayloadFile);
  work.joined = std::move(work.rest);
}

// Deciphers the payload where it stands and makes it the staged file;
// returns the CRC-32C `start` extended by the payload as it stood in the
// file, ciphered.
std::uint32_t decipherPayload(RunState& state, platform::WorkingFiles& files, DecodeFiles& work,
                              console::Console& console, std::uint32_t start) {
  state.coding.keyIndex = 0;
  const std::uint32_t check =
      rewriteInPlace(state.coding, Cipher::Decipher, work.joined.file(), {}, console, start);
  files.rename(work.joined, StagedPayloadFile);
  work.plain = std::move(work.joined);
  return check;
}

}  // namespace

int decodeFile(RunState& state, console::Console& console) {
  holdSource(state);
  // Held open until the working files are removed: declared first, they go last.
  platform::WorkingFile input;
  DecodeFiles work;
  platform::WorkingFiles files(WorkingFileNames, state.targetName);
  // Standard input is copied into a working file first, where its header is
  // checked as a named source's is.
  if (readsStandardInput(state)) {
    if (const int refused = startWork(state, files, console)) return refused;
    holdStandardInput(state, files, input, console);
  }
  const std::span<const std::uint8_t> start = readHeaderStart(state.coding, state.source);
  if (!container::hasSignature(start) || !readTrustedHeader(state, start)) {
    console.writeMessage("Fehler in Datei " + state.sourceName);
    return platform::ExitNotDone;
  }
  if (!keyTablesAgree(state)) {
    console.writeMessage("Zusatzcode unzuläsig");
    return platform::ExitNotDone;
  }
  enterPassword(state, console);
  // A piped password also opens a file written from a pipe by a build that
  // kept its UTF-8 bytes.
  if (state.firstEntry != state.coding.password && state.entryBytes != state.coding.password) {
    console.writeMessage("Falsches Passwort");
    return platform::ExitNotDone;
  }
  // A checked file (every file written since the check came) is decoded
  // only when its payload, and its PackFlag where the check covers it, are
  // those that were written.
  const std::optional<container::PayloadCheck> expected = container::payloadCheckOf(
      state.coding.headerBuffer, static_cast<int>(state.coding.password.size()), state.coding.keyDepth);
  // The password is compared and the header read: neither is needed again.
  wipeEntries(state);
  wipePasswordAndHeader(state);
  // No more questions: Ctrl-C and Ctrl-Z act on the work as at a shell.
  console.setSignalKeys(true);

  ScreenCopy screen(console);
  if (const int refused = startWork(state, files, console)) return refused;

  // The shares of the phases follow their times: the split copies the
  // source, the join and the deciphering rewrite the payload where it
  // stands; an expansion takes many times as long as any of them.
  const std::uint64_t sourceSize = state.source.size();
  const std::uint64_t payloadSize = sourceSize - static_cast<std::uint64_t>(state.coding.headerLength);
  const bool compressed = state.coding.packFlag != ContainerHeader::PackFlagStored;
  console::ProgressMeter progress(console, sourceSize);
  progress.beginPhase("Kopieren", sourceSize, compressed ? 0.1 : 0.4);
  splitSource(state, files, work, console);
  stripHeader(state, files, work);
  progress.beginPhase("Kopieren", payloadSize, compressed ? 0.1 : 0.5);
  joinParts(state, files, work, console);
  progress.beginPhase("Entschlüsseln", payloadSize, compressed ? 0.1 : 1);
  const std::uint32_t check = decipherPayload(state, files, work, console, expected ? expected->start : 0);
  wipeKeyTables(state);
  if (expected && expected->crc != check) {
    console.writeMessage("Fehler in Datei " + state.sourceName);
    return platform::ExitNotDone;
  }

  // The target is written as an unfinished target beside it and replaces it
  // only when complete, so the source, which it may be, is never touched before.
  File target;
  if (state.coding.packFlag == ContainerHeader::PackFlagStored) {
    progress.beginPhase("Kopieren", payloadSize, 1);  // across file systems only
    target = finishedAsTarget(state, files, work.plain, console);
  } else {
    target = files.createUnfinishedTarget(state.targetPlace);
    progress.beginPhase("Entpacken", payloadSize, 1);
    rewindForReading(work.plain.file());
    const lzw::Outcome outcome = lzw::decompressFile(work.plain.file(), target, progressOn(console));
    if (outcome.status != lzw::Status::Completed) return reportCodecFailure(console, outcome, state.sourceName);
    files.remove(work.plain);
  }
  if (const int status = deliverTarget(state, files, target)) return status;
  screen.restore();
  return 0;
}

}  // namespace quox
