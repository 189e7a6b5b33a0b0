#include "quox/encode.h"
#include "platform/assert.h"

#include <cstdint>
#include <span>
#include <vector>

#include "console/progress.h"
#include "container/container_format.h"
#include "container/header.h"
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
// source that cannot be opened or read here is left to the attempt, which
// reports it as it always has.
bool samplesRuleOutCompression(const std::string& sourceName, std::uint64_t sourceSize) {
  if (sourceSize < lzw::SampledSourceSize) return false;
  platform::File source;
  if (platform::File::tryOpen(sourceName, platform::Access::ReadOnly, source) != 0) return false;
  std::vector<std::uint8_t> bytes(lzw::SampleLength);
  try {
    return lzw::storeWithoutCompressing(sourceSize, [&](const lzw::SampleSpan& span) {
      source.seek(span.offset);
      return std::span<const std::uint8_t>(bytes.data(), source.read(bytes.data(), span.length));
    });
  } catch (const platform::DosError&) {
    return false;
  }
}

// Builds the header with fresh key bytes into its file and reads it back, so
// that the header buffer holds the plain header as stored.
void writeHeaderFile(RunState& state) {
  container::buildHeader(state.coding, state.sourceName, state.targetName);
  createHeaderFile(state.coding);
}

// Copies the source unchanged into the staged payload file.
void stageStored(RunState& state, console::Console& console) {
  platform::File source = platform::File::open(state.sourceName, platform::Access::ReadOnly);
  platform::File staged = platform::File::createExclusive(StagedPayloadFile);
  copyBlocks(state.coding.dataBlock, source, staged, console);
  staged.close();
  source.close();
}

// Writes the target: the header file as it stands, then the staged payload
// ciphered block by block with the key table read back from that header.
// The target is written as an unfinished target beside it and replaces it
// only when complete, so the source, which it may be, is never
// touched before.
void writeTarget(RunState& state, console::Console& console, platform::WorkingFiles& files, int passwordLength) {
  state.coding.keyIndex = 0;
  platform::File header = openWorkingFile(container::HeaderFileName);
  platform::File target = files.createUnfinishedTarget(state.targetPlace);
  copyBlocks(state.coding.dataBlock, header, target, console);
  header.close();
  platform::deleteFile(container::HeaderFileName);

  // The check: the CRC-32C of the PackFlag, then of the payload as it stands
  // in the file, ciphered, taken block by block while the block is at hand.
  platform::File staged = openWorkingFile(StagedPayloadFile);
  const std::uint32_t check = cipherBlocks(state.coding, Cipher::Encipher, staged, target, console,
                                           container::packFlagCheckStart(state.coding.packFlag));
  wipeKeyTables(state);
  staged.close();
  platform::deleteFile(StagedPayloadFile);
  // Into the header's filler, before the target is put in place. The
  // password's length and the key depth are those read back from the header.
  for (const container::HeaderPatchByte& patch :
       container::payloadCheckPatch(passwordLength, state.coding.keyDepth, check)) {
    target.seek(patch.offset);
    target.write(&patch.value, 1);
  }
  files.putTargetInPlace(target, state.targetPlace, state.sourceName);
}

}  // namespace

int encodeFile(RunState& state, console::Console& console) {
  QUOX_ASSERT(state.coding.keyDepth >= container::ContainerHeader::MinKeyDepth &&
              state.coding.keyDepth <= container::ContainerHeader::MaxKeyDepth);
  enterNewPassword(state, console);
  ScreenCopy screen(console);
  state.coding.password.reserve(MaxTextLength);  // the copy takes the buffer there is
  state.coding.password = state.firstEntry;
  wipeEntries(state);

  const identify::ArchiveKind archiveKind = identify::identifyFile(state.sourceName);
  state.coding.packFlag = archiveKind == identify::NoKnownFormat ? container::ContainerHeader::PackFlagCompressed
                                                                 : container::ContainerHeader::PackFlagStored;

  if (!platform::canOpenForReading(state.sourceName)) {
    console.writeMessage("Datei " + state.sourceName + " nicht vorhanden");
    return platform::ExitNotDone;
  }
  if (platform::canOpenForReading(state.targetName) && !mayOverwrite(state, console)) return platform::ExitNotDone;
  // No more questions: Ctrl-C and Ctrl-Z act on the work as at a shell.
  console.setSignalKeys(true);

  if (!holdTargetPlace(state.targetPlace, state.targetName)) {
    console.writeMessage("Datei " + state.targetName + " kann nicht geschrieben werden");
    return platform::ExitNotDone;
  }
  // From here on, every way out but success removes every working file.
  platform::WorkingFiles files(WorkingFileNames, state.targetName);
  claimWorkingDirectory(files, console);

  // The run's bytes: the source staged (copied or compressed), then the
  // payload ciphered; a compressed payload's size is known once it is there.
  const std::uint64_t sourceSize = platform::statusOf(state.sourceName).size;
  console::ProgressMeter progress(console);
  progress.setTotal(2 * sourceSize);
  writeHeaderFile(state);
  if (state.coding.packFlag == container::ContainerHeader::PackFlagStored) {
    progress.setPhase("Bereitstellen");
    stageStored(state, console);
  } else {
    progress.setPhase("Komprimieren");
    const bool sampledOut = samplesRuleOutCompression(state.sourceName, sourceSize);
    const lzw::Outcome outcome = sampledOut ? lzw::Outcome{lzw::Status::NotSmaller}
                                            : lzw::compressFile(state.sourceName, StagedPayloadFile,
                                                                lzw::Shrinking::Required, progressOn(console));
    if (outcome.status == lzw::Status::NotSmaller) {
      // LZW would make it longer, or no shorter (its samples say so, or the
      // attempt): the source is stored unchanged, under a header that says so.
      if (!sampledOut) platform::deleteFile(StagedPayloadFile);
      platform::deleteFile(container::HeaderFileName);
      state.coding.packFlag = container::ContainerHeader::PackFlagStored;
      writeHeaderFile(state);
      progress.setTotal(progress.done() + 2 * sourceSize);
      progress.setPhase("Bereitstellen");
      stageStored(state, console);
    } else if (outcome.status != lzw::Status::Completed) {
      // A compression that did not complete leaves an incomplete payload:
      // stop before the target is written.
      return reportCodecFailure(console, outcome, state.sourceName);
    }
  }

  container::parseHeader(state.coding);
  // The header is written: of the password only its length is needed now.
  const int passwordLength = static_cast<int>(state.coding.password.size());
  wipePasswordAndHeader(state);
  progress.setTotal(progress.done() + platform::statusOf(StagedPayloadFile).size);
  progress.setPhase("Verschlüsseln");
  writeTarget(state, console, files, passwordLength);
  screen.restore();
  return 0;
}

}  // namespace quox
