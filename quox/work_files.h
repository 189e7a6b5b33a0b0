// The working files of the pipelines, all in the current directory. They
// belong to one run at a time (platform/working_files.h): a run removes what
// a run that died left under these names, creates each one new, and removes
// them on every way out.
#pragma once

#include <string>
#include <string_view>

#include "container/container_format.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/working_files.h"

namespace quox {

inline constexpr const char* StagedPayloadFile = "input.$$$";  // payload before ciphering / deciphered
inline constexpr const char* FirstBlockFile = "quox_bak.000";  // the first block, renamed
inline constexpr const char* FirstPartFile = "quox_bak.001";   // first block; later without header
inline constexpr const char* SecondPartFile = "quox_bak.002";  // the source after its first block
inline constexpr const char* CipheredPayloadFile = "quox_bak"; // the payload, header removed

// Every working file, the header file of an encoding among them.
inline constexpr const char* WorkingFileNames[] = {StagedPayloadFile,   container::HeaderFileName,
                                                   FirstBlockFile,      FirstPartFile,
                                                   SecondPartFile,      CipheredPayloadFile};

inline constexpr std::string_view WaitingForOtherRun =
    "Warte auf einen anderen Lauf von quox in diesem Verzeichnis ...";

// True when `path` is one of the working files of the current directory: by
// its name (after the links it names are followed), or by being the same
// file as one of them. Such a name is not the user's to give.
bool isWorkingFile(const std::string& path);

// Claims the current directory for the run's working files; on a terminal,
// says so first when another run holds it and this one has to wait.
void claimWorkingDirectory(platform::WorkingFiles& files, platform::Console& console);

// Opens the working file `name` for reading. A working file is read once,
// from its start to its end, and then deleted; a large one has its pages
// dropped as they are read (see work_files.cpp).
platform::File openWorkingFile(const char* name);

// True when a finished target could be put in place of `target` (the name
// its links finally stand for): its directory exists and may be written,
// and it is not there yet or is a regular file that is not read-only.
bool targetCanBeWritten(const std::string& target);

}  // namespace quox
