// What another process holds in its memory, for the tests of the secrets it
// must not keep: read through /proc/PID/maps and /proc/PID/mem, which only
// root may read of a process that is not dumpable.
#pragma once

#include <sys/types.h>

#include <string>

namespace test_support {

// How often `needle` stands in the readable memory of process `pid`; -1 when
// its memory cannot be opened. Mappings larger than 1 GiB (a sanitizer's
// reserve) are passed over.
int copiesInMemory(pid_t pid, const std::string& needle);

}  // namespace test_support
