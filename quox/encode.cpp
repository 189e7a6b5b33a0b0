#include "quox/encode.h"

namespace quox {

int encodeFile(RunState&, platform::Console&) { return 0; }

}  // namespace quox
