#include "quox/encode.h"
#include "platform/assert.h"

#include "container/cipher.h"
#include "container/container_format.h"
#include "container/crc32c.h"
#include "container/header.h"
#include "identify/identify.h"
#include "lzw/codec_files.h"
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

// Asks until the answer is j or n; true for j. Every other key code asks
// again, so a function key (0, then its scan code) asks twice. The end of
// the input counts as n.
bool mayOverwrite(const RunState& state, platform::Console& console) {
  for (;;) {
    console.writeLine("Datei " + state.targetName + " überschreiben [j/n]");
    const int key = console.readKey();
    if (key == 'j' || key == 'J') return true;
    if (key == 'n' || key == 'N' || key == platform::Console::EndOfInput) return false;
  }
}

// Builds the header with fresh key bytes into its file and reads it back, so
// that the header buffer holds the plain header as stored.
void writeHeaderFile(RunState& state) {
  container::buildHeaderFile(state.coding, state.sourceName, state.targetName);
  container::readHeader(state.coding, container::HeaderFileName,
                        container::probeHeaderLength(state.coding, container::HeaderFileName));
}

// Copies the source unchanged into the staged payload file.
void stageStored(RunState& state, platform::Console& console) {
  platform::File source = platform::File::open(state.sourceName, platform::Access::ReadOnly);
  platform::File staged = platform::File::createExclusive(StagedPayloadFile);
  copyBlocks(state, source, staged, console);
  staged.close();
  source.close();
}

// Writes the target: the header file as it stands, then the staged payload
// ciphered block by block with the key table read back from that header.
// The target is written as an unfinished target beside it and replaces it
// only when complete, so the source, which it may be, is never
// touched before.
void writeTarget(RunState& state, platform::Console& console, platform::WorkingFiles& files) {
  state.coding.keyIndex = 0;
  platform::File header = openWorkingFile(container::HeaderFileName);
  platform::File target = files.createUnfinishedTarget(state.targetPlace);
  copyBlocks(state, header, target, console);
  header.close();
  platform::deleteFile(container::HeaderFileName);

  // The payload check: the CRC-32C of the payload as it stands in the file,
  // ciphered, taken block by block while the block is at hand.
  std::uint32_t check = 0;
  platform::File staged = openWorkingFile(StagedPayloadFile);
  do {
    readBlock(state, staged);
    container::encipherBlock(state.coding);
    check = container::extendCrc32c(check, state.coding.dataBlock.data(), state.coding.readCount);
    writeBlock(state, target);
    console.advanceProgress(state.coding.readCount);
  } while (state.coding.readCount != 0);
  staged.close();
  platform::deleteFile(StagedPayloadFile);
  // Into the header's filler, before the target is put in place. The
  // password and the key depth are those read back from the header.
  for (const container::HeaderPatchByte& patch :
       container::payloadCheckPatch(static_cast<int>(state.coding.password.size()), state.coding.keyDepth, check)) {
    target.seek(patch.offset);
    target.write(&patch.value, 1);
  }
  files.putTargetInPlace(target, state.targetPlace, state.sourceName);
}

}  // namespace

int encodeFile(RunState& state, platform::Console& console) {
  QUOX_ASSERT(state.coding.keyDepth >= container::ContainerHeader::MinKeyDepth &&
              state.coding.keyDepth <= container::ContainerHeader::MaxKeyDepth);
  enterNewPassword(state, console);
  ScreenCopy screen(state, console);
  state.coding.password = state.firstEntry;

  state.archiveKind = identify::identifyFile(state.sourceName);
  state.coding.packFlag = state.archiveKind == identify::NoKnownFormat
                       ? container::ContainerHeader::PackFlagCompressed
                       : container::ContainerHeader::PackFlagStored;

  if (!platform::canOpenForReading(state.sourceName)) {
    console.writeMessage("Datei " + state.sourceName + " nicht vorhanden");
    return platform::ExitNotDone;
  }
  if (platform::canOpenForReading(state.targetName) && !mayOverwrite(state, console)) return platform::ExitNotDone;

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
  platform::ProgressMeter progress(console);
  progress.setTotal(2 * sourceSize);
  writeHeaderFile(state);
  if (state.coding.packFlag == container::ContainerHeader::PackFlagStored) {
    progress.setPhase("Bereitstellen");
    stageStored(state, console);
  } else {
    progress.setPhase("Komprimieren");
    const lzw::Outcome outcome =
        lzw::compressFile(console, state.sourceName, StagedPayloadFile, lzw::Shrinking::Required);
    if (outcome == lzw::Outcome::NotSmaller) {
      // LZW would make it longer, or no shorter: the source is stored
      // unchanged, under a header that says so.
      platform::deleteFile(StagedPayloadFile);
      platform::deleteFile(container::HeaderFileName);
      state.coding.packFlag = container::ContainerHeader::PackFlagStored;
      writeHeaderFile(state);
      progress.setTotal(progress.done() + 2 * sourceSize);
      progress.setPhase("Bereitstellen");
      stageStored(state, console);
    } else if (outcome != lzw::Outcome::Completed) {
      // A compression that did not complete leaves an incomplete payload:
      // stop before the target is written.
      return lzw::exitStatusOf(outcome);
    }
  }

  container::parseHeader(state.coding);
  progress.setTotal(progress.done() + platform::statusOf(StagedPayloadFile).size);
  progress.setPhase("Verschlüsseln");
  writeTarget(state, console, files);
  screen.restore();
  return 0;
}

}  // namespace quox
