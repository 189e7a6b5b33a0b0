// Where the programs' documents lie, so that a usage screen names a place
// that is true for the program that shows it.
#pragma once

#include <string>

namespace platform {

// The README of this build or installation, as an absolute path: in the
// documentation directory of the installation that holds the running
// program (found from the program's own place, so any prefix and the
// package are right), or, for a program run in its build tree, the source
// tree's README. Empty when neither is there.
std::string readmePath();

}  // namespace platform
