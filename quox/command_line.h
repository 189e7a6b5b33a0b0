// The command line of quox: validation in its fixed order, the usage screen,
// and the hand-over to the encode or decode pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/process.h"
#include "quox/run_state.h"

namespace quox {

// Converts a key depth text: leading blanks, an optional sign, decimal digits
// or "$" and hexadecimal digits, nothing after. Decimal values beyond the
// signed 32-bit range fail; hexadecimal ones use all 32 bits as two's
// complement. Returns false on a conversion error (`value` is then 0).
bool convertDepthText(std::string_view text, std::int32_t& value);

// Runs quox on the arguments (without the program name) and returns the exit
// status. Every user error writes one message line and gives
// platform::ExitNotDone.
int runCommandLine(RunState& state, console::Console& console, const std::vector<std::string>& args);

}  // namespace quox
