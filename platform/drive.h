// Drive letters. A letter names a directory of the host, the way DOS's SUBST
// command made a directory a drive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The host directory that drive `letter` (one character) names: the value of
// the environment variable SQUOX_DRIVE_<L>, L the letter in upper case, when
// it is set; otherwise /mnt/<l>, l in lower case, when that directory exists
// (where Windows drives appear on Linux systems that mount them); otherwise
// the root directory for C, and /mnt/<l> for any other letter (the place
// looked for, which the caller finds missing). Nothing for anything that is
// not one letter A to Z in either case.
std::optional<std::string> driveDirectory(std::string_view letter);

}  // namespace platform
