// The files of the pipelines: the names of their working files, all in the
// current directory, the source the run holds, and the checks of the place
// where the target goes. The working files belong to one run at a time
// (platform/working_files.h): a run removes what a run that died left under
// these names, creates each one new, holds it open for as long as it lives,
// and removes it on every way out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "container/container_format.h"
#include "platform/file.h"
#include "platform/working_files.h"
#include "quox/run_state.h"

namespace quox {

inline constexpr const char* StagedPayloadFile = "input.$$$";   // payload before ciphering / deciphered
inline constexpr const char* FirstBlockFile = "quox_bak.000";   // the first block, renamed
inline constexpr const char* FirstPartFile = "quox_bak.001";    // first block; later without header
inline constexpr const char* SecondPartFile = "quox_bak.002";   // the source after its first block
inline constexpr const char* CipheredPayloadFile = "quox_bak";  // the payload, header removed
inline constexpr const char* StandardInputFile = "stdin.$$$";   // standard input, when it is the source

// The first part of a split source: its first bytes, as many as the first
// block of builds before held, which is where its header lies.
inline constexpr std::size_t FirstPartLength = 40000;
static_assert(FirstPartLength >= container::HeaderBufferSize);

// Every working file, the header file of an encoding among them.
inline constexpr const char* WorkingFileNames[] = {
    StagedPayloadFile, container::HeaderFileName, FirstBlockFile,   FirstPartFile,
    SecondPartFile,    CipheredPayloadFile,       StandardInputFile};

// The name that stands for standard input as the source, standard output
// as the target. "./-" names a file.
inline constexpr std::string_view StandardStream = "-";
inline bool readsStandardInput(const RunState& state) { return state.sourceName == StandardStream; }
inline bool writesStandardOutput(const RunState& state) { return state.targetName == StandardStream; }

inline constexpr std::string_view WaitingForOtherRun =
    "Warte auf einen anderen Lauf von quox in diesem Verzeichnis ...";

// True when `place` is one of the working files of the current directory:
// one of their names in a directory that is the current one (by its device
// and inode, whatever path leads to it), or the same file as one of them.
// Such a name is not the user's to give.
bool isWorkingFile(const platform::TargetPlace& place);
// The same for the source the run holds, which `name` named when it was opened.
bool isWorkingFile(const std::string& name, const platform::File& source);

// The source, opened for reading once: the one the command line's checks
// opened, or for a caller of a pipeline of its own, the file `name` names
// now. Throws platform::DosError when it cannot be opened.
platform::File& holdSource(RunState& state);

// The place of the target: the one found before the password (the command
// line's checks), or for a caller of a pipeline of its own, the one `name`
// leads to now. False when there is none.
bool holdTargetPlace(platform::TargetPlace& place, const std::string& name);

// Why no finished target could be put at `place`, checked before the work
// as a shell redirection of the same user would find it; nothing when it
// could. Refused: a directory that this user may not write or search; what
// stands there no regular file, a read-only one (no write permission bit,
// also for root), one this user may not write, or one that the rename could
// not replace (another user's file in a sticky directory, unless the
// directory is this user's or the user is root).
bool targetCanBeWritten(const platform::TargetPlace& place);

// True when the run would replace the source itself at `place` while the
// file has another name too: the rename that puts the result in place would
// leave the old contents under that name.
bool replacesASourceOfMoreNames(const platform::TargetPlace& place, const platform::File& source);

// The message that says why the working files cannot be made in the current
// directory (no write or search permission, a read-only file system),
// naming it by its absolute path; nothing when they can.
std::optional<std::string> workingDirectoryRefusal();

// Holds the target's place and claims the current directory for the run's
// working files (on a terminal, saying so first when another run holds it
// and this one has to wait). Returns 0, or the exit status after the message
// that says why the run cannot start.
int startWork(RunState& state, platform::WorkingFiles& files, console::Console& console);

// The working file `file`, complete, made the unfinished target at the
// target's place: by a rename where both lie on one file system, else by a
// copy, after which the working file goes.
platform::File finishedAsTarget(RunState& state, platform::WorkingFiles& files, platform::WorkingFile& file,
                                console::Console& console);

// Copies standard input into its working file (StandardInputFile), which
// `copy` then holds, and makes that the run's source (state.source, a
// descriptor of its own on the same file).
// REQUIRES: the current directory is claimed (startWork).
void holdStandardInput(RunState& state, platform::WorkingFiles& files, platform::WorkingFile& copy,
                       console::Console& console);

// Puts the finished target where it goes: in its place, as a copy of the
// source would be (platform::WorkingFiles::putTargetInPlace), or on standard
// output. Returns 0, or ExitNotDone when the reader of standard output has
// gone: quietly, since a script that stops reading wants no more.
int deliverTarget(RunState& state, platform::WorkingFiles& files, platform::File& target);

// Puts `file` at its start for a reading from there to its end, after which
// it goes. A large one has its pages dropped as they are read (see
// pipeline_files.cpp).
void rewindForReading(platform::File& file);

}  // namespace quox
