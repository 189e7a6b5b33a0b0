// The files of the pipelines: the names of their working files, all in the
// current directory, and the checks of the place where the target goes. The
// working files belong to one run at a time (platform/working_files.h): a
// run removes what a run that died left under these names, creates each one
// new, and removes them on every way out.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"
#include "container/container_format.h"
#include "platform/file.h"
#include "platform/working_files.h"

namespace quox {

inline constexpr const char* StagedPayloadFile = "input.$$$";   // payload before ciphering / deciphered
inline constexpr const char* FirstBlockFile = "quox_bak.000";   // the first block, renamed
inline constexpr const char* FirstPartFile = "quox_bak.001";    // first block; later without header
inline constexpr const char* SecondPartFile = "quox_bak.002";   // the source after its first block
inline constexpr const char* CipheredPayloadFile = "quox_bak";  // the payload, header removed

// Every working file, the header file of an encoding among them.
inline constexpr const char* WorkingFileNames[] = {StagedPayloadFile, container::HeaderFileName,
                                                   FirstBlockFile,    FirstPartFile,
                                                   SecondPartFile,    CipheredPayloadFile};

inline constexpr std::string_view WaitingForOtherRun =
    "Warte auf einen anderen Lauf von quox in diesem Verzeichnis ...";

// True when `place` is one of the working files of the current directory:
// one of their names in a directory that is the current one (by its device
// and inode, whatever path leads to it), or the same file as one of them.
// Such a name is not the user's to give.
bool isWorkingFile(const platform::TargetPlace& place);
// The same for a name the run will read (the source), its links followed.
bool isWorkingFile(const std::string& path);

// The place of the target: the one found before the password (the command
// line's checks), or for a caller of a pipeline of its own, the one `name`
// leads to now. False when there is none.
bool holdTargetPlace(platform::TargetPlace& place, const std::string& name);

// True when a finished target could be put at `place`: its directory may be
// written, and nothing stands there or a regular file that is not read-only.
bool targetCanBeWritten(const platform::TargetPlace& place);

// True when the run would replace the file `source` itself at `place` while
// the file has another name too: the rename that puts the result in place
// would leave the old contents under that name.
bool replacesASourceOfMoreNames(const platform::TargetPlace& place, const std::string& source);

// Claims the current directory for the run's working files; on a terminal,
// says so first when another run holds it and this one has to wait.
void claimWorkingDirectory(platform::WorkingFiles& files, console::Console& console);

// Opens the working file `name` for reading. A working file is read once,
// from its start to its end, and then deleted; a large one has its pages
// dropped as they are read (see pipeline_files.cpp).
platform::File openWorkingFile(const char* name);

}  // namespace quox
