#include "quox/encode.h"
#include "platform/assert.h"

#include <cstdint>
#include <span>
#include <vector>

#include "console/progress.h"
#include "container/container_format.h"
#include "container/header.h"
#include "container/scrambler.h"
#include "identify/identify.h"
#include "lzw/codec_files.h"
#include "lzw/sampling.h"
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

// Asks until the answer is j or n; true for j. Every other key code asks
// again, so a function key (0, then its scan code) asks twice. The end of
// the input counts as n; Ctrl-C typed at the terminal cancels the run.
bool mayOverwrite(const RunState& state, console::Console& console) {
  for (;;) {
    console.writeLine("Datei " + state.targetName + " überschreiben [j/n]");
    const int key = console.readAnswerKey();
    if (key == 'j' || key == 'J') return true;
    if (key == 'n' || key == 'N' || key == console::Console::EndOfInput) return false;
  }
}

// True when the source is large enough to be sampled and LZW shrinks none of
// its samples (lzw/sampling.h): it is then stored without the attempt. A
// source that cannot be read here is left to the attempt, which reports it
// as it always has.
bool samplesRuleOutCompression(const platform::File& source, std::uint64_t sourceSize) {
  if (sourceSize < lzw::SampledSourceSize) return false;
  std::vector<std::uint8_t> bytes(lzw::SampleLength);
  try {
    return lzw::storeWithoutCompressing(sourceSize, [&](const lzw::SampleSpan& span) {
      return std::span<const std::uint8_t>(bytes.data(), source.readAt(span.offset, bytes.data(), span.length));
    });
  } catch (const platform::DosError&) {
    return false;
  }
}

// Builds the header with fresh key bytes into its working file and reads it
// back from there, so that the header buffer holds the plain header as
// stored, and takes the key depth, the key tables and the rest from it.
platform::WorkingFile writeHeaderFile(RunState& state, platform::WorkingFiles& files) {
  platform::WorkingFile header = files.create(container::HeaderFileName);
  container::buildHeader(state.coding, state.sourceName, state.targetName);
  writeHeader(state.coding, header.file());
  readHeaderBack(state.coding, header.file());
  container::parseHeader(state.coding);
  return header;
}

// Copies the source unchanged into the staged payload file, from its start.
void stageStored(RunState& state, platform::File& staged, console::Console& console) {
  state.source.seek(0);
  copyBlocks(state.coding.dataBlock, state.source, staged, console);
}

// Makes the target of the staged payload where it stands: the payload is
// enciphered with the key table read back from the header and moved behind
// the header as the header file holds it, the header file goes, and the
// staged file becomes the unfinished target (finishedAsTarget), which it
// returns. It replaces the target only when complete, so the source, which
// it may be, is never touched before.
platform::File writeTarget(RunState& state, console::Console& console, platform::WorkingFiles& files,
                           platform::WorkingFile& header, platform::WorkingFile& staged, int passwordLength) {
  // The header as stored, scrambled password and all, in the header buffer
  // for as long as it takes to put it in front.
  const auto headerLength = static_cast<std::size_t>(state.coding.headerLength);
  if (header.file().readAt(0, state.coding.headerBuffer.data(), headerLength) != headerLength)
    throw platform::DosError(platform::dos::ReadPastEnd, platform::site::Read, header.file().shownName());
  // The check: the CRC-32C of the PackFlag, then of the payload as it stands
  // in the file, ciphered, taken block by block while the block is at hand.
  state.coding.keyIndex = 0;
  const std::uint32_t check =
      rewriteInPlace(state.coding, Cipher::Encipher, staged.file(),
                     std::span<const std::uint8_t>(state.coding.headerBuffer.data(), headerLength), console,
                     container::packFlagCheckStart(state.coding.packFlag));
  platform::wipeMemory(state.coding.headerBuffer.data(), state.coding.headerBuffer.size());
  wipeKeyTables(state);
  files.remove(header);
  // Into the header's filler, before the target is put in place. The
  // password's length and the key depth are those read back from the header.
  for (const container::HeaderPatchByte& patch :
       container::payloadCheckPatch(passwordLength, state.coding.keyDepth, check))
    staged.file().writeAt(patch.offset, &patch.value, 1);
  return finishedAsTarget(state, files, staged, console);
}

// Turns the header file's PackFlag into "stored", where it stands; the key
// bytes stay those the header was built with.
void markStored(RunState& state, platform::WorkingFile& header, int passwordLength) {
  const int position = container::ContainerHeader::packFlagPosition(passwordLength);
  const std::uint8_t stored = container::scrambleHeaderByte(
      static_cast<std::uint8_t>(container::ContainerHeader::PackFlagStored), static_cast<std::uint16_t>(position));
  header.file().writeAt(static_cast<std::uint64_t>(position - 1), &stored, 1);
  state.coding.packFlag = container::ContainerHeader::PackFlagStored;
}

}  // namespace

int encodeFile(RunState& state, console::Console& console) {
  QUOX_ASSERT(state.coding.keyDepth >= container::ContainerHeader::MinKeyDepth &&
              state.coding.keyDepth <= container::ContainerHeader::MaxKeyDepth);
  holdSource(state);
  enterNewPassword(state, console);
  ScreenCopy screen(console);
  state.coding.password.reserve(MaxTextLength);  // the copy takes the buffer there is
  state.coding.password = state.firstEntry;
  wipeEntries(state);

  // A named source is identified where it stands, standard input once it
  // is copied.
  identify::ArchiveKind archiveKind = identify::NoKnownFormat;
  if (!readsStandardInput(state)) archiveKind = identify::identifyFile(state.sourceName, state.source);

  // Whatever stands at the target's place is asked about, readable or not.
  if (holdTargetPlace(state.targetPlace, state.targetName) && state.targetPlace.entryStatus().exists &&
      !mayOverwrite(state, console))
    return platform::ExitNotDone;
  // No more questions: Ctrl-C and Ctrl-Z act on the work as at a shell.
  console.setSignalKeys(true);

  // Held open until the working files are removed: declared first, they go last.
  platform::WorkingFile input;
  platform::WorkingFile header;
  platform::WorkingFile staged;
  platform::WorkingFiles files(WorkingFileNames, state.targetName);
  if (const int refused = startWork(state, files, console)) return refused;
  if (readsStandardInput(state)) {
    holdStandardInput(state, files, input, console);
    archiveKind = identify::identifyFile(state.sourceName, state.source);
  }
  state.coding.packFlag = archiveKind == identify::NoKnownFormat ? container::ContainerHeader::PackFlagCompressed
                                                                 : container::ContainerHeader::PackFlagStored;

  // The run's bytes: the source staged (copied or compressed), then the
  // payload ciphered; a compressed payload's size is known once it is there.
  const std::uint64_t sourceSize = state.source.size();
  console::ProgressMeter progress(console, sourceSize);
  header = writeHeaderFile(state, files);
  // The header is written and read back: of the password only its length is
  // needed from now on, and no copy of it stays while the payload is made.
  const int passwordLength = static_cast<int>(state.coding.password.size());
  wipePasswordAndHeader(state);

  staged = files.create(StagedPayloadFile);
  // The shares of the phases follow their times: a copy takes about as long
  // as the rewrite where it stands, a compression many times the rewrite of
  // its much shorter stream.
  if (state.coding.packFlag == container::ContainerHeader::PackFlagStored) {
    progress.beginPhase("Bereitstellen", sourceSize, 0.5);
    stageStored(state, staged.file(), console);
  } else {
    progress.beginPhase("Komprimieren", sourceSize, 0.95);
    const bool sampledOut = samplesRuleOutCompression(state.source, sourceSize);
    state.source.seek(0);
    const lzw::Outcome outcome =
        sampledOut ? lzw::Outcome{lzw::Status::NotSmaller}
                   : lzw::compressFile(state.source, staged.file(), lzw::Shrinking::Required, progressOn(console));
    if (outcome.status == lzw::Status::NotSmaller) {
      // LZW would make it longer, or no shorter (its samples say so, or the
      // attempt): the source is stored unchanged, under a header that says so.
      staged.file().truncate(0);
      staged.file().seek(0);
      markStored(state, header, passwordLength);
      progress.beginPhase("Bereitstellen", sourceSize, 0.5);
      stageStored(state, staged.file(), console);
    } else if (outcome.status != lzw::Status::Completed) {
      // A compression that did not complete leaves an incomplete payload:
      // stop before the target is written.
      return reportCodecFailure(console, outcome, state.sourceName);
    }
  }

  progress.beginPhase("Verschlüsseln", staged.file().size(), 1);
  platform::File target = writeTarget(state, console, files, header, staged, passwordLength);
  if (const int status = deliverTarget(state, files, target)) return status;
  screen.restore();
  return 0;
}

}  // namespace quox
