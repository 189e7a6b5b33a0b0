#include "quox/decode.h"

#include <algorithm>
#include <optional>

#include "container/cipher.h"
#include "container/container_format.h"
#include "container/crc32c.h"
#include "container/header.h"
#include "lzw/codec_files.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/progress.h"
#include "platform/working_files.h"
#include "quox/block_copy.h"
#include "quox/password.h"
#include "quox/screen.h"
#include "quox/work_files.h"

namespace quox {

namespace {

using ContainerHeader = container::ContainerHeader;
using platform::Access;
using platform::File;

// True when the first ten bytes are the signature; a file of fewer bytes
// has none.
bool hasSignature(const RunState& state) {
  File source = File::open(state.sourceName, Access::ReadOnly);
  char signature[ContainerHeader::SignatureLength];
  const std::size_t got = source.read(signature, sizeof signature);
  source.close();
  return got == sizeof signature && std::all_of(std::begin(signature), std::end(signature),
                                                [](char c) { return c == ContainerHeader::SignatureByte; });
}

// Reads and parses the header; false when it cannot be trusted to drive the
// cipher (a foreign or damaged file).
bool readTrustedHeader(RunState& state) {
  if (container::probeHeaderLength(state.coding, state.sourceName) > container::HeaderBufferSize) return false;
  container::readHeader(state.coding, state.sourceName,
                        container::probeHeaderLength(state.coding, state.sourceName));
  container::parseHeader(state.coding);
  return container::headerIsConsistent(state.coding, platform::statusOf(state.sourceName).size);
}

bool keyTablesAgree(const RunState& state) {
  const auto depth = static_cast<std::size_t>(state.coding.keyDepth);
  return std::equal(state.coding.keyTable1.begin(), state.coding.keyTable1.begin() + depth,
                    state.coding.keyTable2.begin());
}

// Splits the source into its first block and the rest, so that the target may
// name the source itself.
void splitSource(RunState& state, platform::Console& console) {
  File source = File::open(state.sourceName, Access::ReadOnly);
  File first = File::createExclusive(FirstPartFile);
  readBlock(state, source);
  writeBlock(state, first);
  console.advanceProgress(state.coding.readCount);
  first.close();
  File rest = File::createExclusive(SecondPartFile);
  copyBlocks(state, source, rest, console);
  rest.close();
  source.close();
}

// Drops the header from the first block. The header is at most 10000 bytes,
// so it lies inside that block.
void stripHeader(RunState& state) {
  platform::renameFile(FirstPartFile, FirstBlockFile);
  File block = openWorkingFile(FirstBlockFile);
  File first = File::createExclusive(FirstPartFile);
  const std::size_t count = readBlock(state, block);
  const auto header = static_cast<std::size_t>(state.coding.headerLength);
  if (count > header) first.write(state.coding.dataBlock.data() + header, count - header);
  block.close();
  platform::deleteFile(FirstBlockFile);
  first.close();
}

void joinParts(RunState& state, platform::Console& console) {
  File joined = File::createExclusive(CipheredPayloadFile);
  for (const char* part : {FirstPartFile, SecondPartFile}) {
    File from = openWorkingFile(part);
    copyBlocks(state, from, joined, console);
    from.close();
    platform::deleteFile(part);
  }
  joined.close();
}

// Deciphers the payload into the staged file; returns the CRC-32C of the
// payload as it stood in the file, ciphered.
std::uint32_t decipherPayload(RunState& state, platform::Console& console) {
  File ciphered = openWorkingFile(CipheredPayloadFile);
  File plain = File::createExclusive(StagedPayloadFile);
  state.coding.keyIndex = 0;
  std::uint32_t check = 0;
  do {
    readBlock(state, ciphered);
    check = container::extendCrc32c(check, state.coding.dataBlock.data(), state.coding.readCount);
    container::decipherBlock(state.coding);
    writeBlock(state, plain);
    console.advanceProgress(state.coding.readCount);
  } while (state.coding.readCount != 0);
  ciphered.close();
  platform::deleteFile(CipheredPayloadFile);
  plain.close();
  return check;
}

// Makes the deciphered payload the unfinished target. Across file systems
// a rename cannot work: the data are copied, and the staged file goes only
// once the copy is complete.
File stagedAsTarget(RunState& state, platform::Console& console, platform::WorkingFiles& files,
                    const std::string& finalTarget) {
  try {
    return files.makeUnfinishedTarget(StagedPayloadFile, finalTarget);
  } catch (const platform::DosError& error) {
    if (error.code() != platform::dos::NotSameDevice) throw;
  }
  File staged = openWorkingFile(StagedPayloadFile);
  File target = files.createUnfinishedTarget(finalTarget);
  copyBlocks(state, staged, target, console);
  staged.close();
  platform::deleteFile(StagedPayloadFile);
  return target;
}

}  // namespace

int decodeFile(RunState& state, platform::Console& console) {
  if (!hasSignature(state) || !readTrustedHeader(state)) {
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

  ScreenCopy screen(state, console);
  // From here on, every way out but success removes every working file.
  platform::WorkingFiles files(WorkingFileNames);
  claimWorkingDirectory(files, console);
  const std::string finalTarget = platform::finalNameOf(state.targetName);
  const bool replacesSource = platform::sameFile(state.sourceName, finalTarget);

  // A file with a payload check (every file written since the check came)
  // is decoded only when its payload is the one that was written.
  const std::optional<std::uint32_t> expected = container::payloadCheckOf(
      state.coding.headerBuffer, static_cast<int>(state.coding.password.size()), state.coding.keyDepth);

  // The run's bytes: the source split, the payload joined and deciphered,
  // then expanded when it is compressed (or copied across file systems).
  const std::uint64_t sourceSize = platform::statusOf(state.sourceName).size;
  const std::uint64_t payloadSize = sourceSize - static_cast<std::uint64_t>(state.coding.headerLength);
  const bool compressed = state.coding.packFlag != ContainerHeader::PackFlagStored;
  platform::ProgressMeter progress(console);
  progress.setTotal(sourceSize + 2 * payloadSize + (compressed ? payloadSize : 0));
  progress.setPhase("Kopieren");
  splitSource(state, console);
  stripHeader(state);
  joinParts(state, console);
  progress.setPhase("Entschlüsseln");
  const std::uint32_t check = decipherPayload(state, console);
  if (expected && *expected != check) {
    console.writeMessage("Fehler in Datei " + state.sourceName);
    return platform::ExitNotDone;
  }

  // The target is written as an unfinished target beside it and replaces it
  // only when complete, so the source, which it may be, is never touched before.
  File target;
  if (state.coding.packFlag == ContainerHeader::PackFlagStored) {
    progress.setPhase("Kopieren");
    target = stagedAsTarget(state, console, files, finalTarget);
  } else {
    target = files.createUnfinishedTarget(finalTarget);
    progress.setPhase("Entpacken");
    const lzw::Outcome outcome = lzw::decompressFile(console, StagedPayloadFile, target);
    if (outcome == lzw::Outcome::Damaged) console.writeMessage("Fehler in Datei " + state.sourceName);
    if (outcome != lzw::Outcome::Completed) return lzw::exitStatusOf(outcome);
    platform::deleteFile(StagedPayloadFile);
  }
  files.putTargetInPlace(target, finalTarget, state.sourceName, replacesSource);
  screen.restore();
  return 0;
}

}  // namespace quox
