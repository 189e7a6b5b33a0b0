#include "quox/decode.h"

namespace quox {

int decodeFile(RunState&, platform::Console&) { return 0; }

}  // namespace quox
