// What the machine offers a program that does many things at once: the
// processors it may run on, the descriptors it may hold, and how many
// requests the disk under a file system takes at a time.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The processors this process may run on (its affinity, which taskset and
// cgroups narrow), at least 1.
unsigned usableProcessors();

// The number of descriptors this process may have open (its soft
// RLIMIT_NOFILE); nothing when it has no limit.
std::optional<std::uint64_t> descriptorLimit();

// How many requests the disk that holds the file system of device `device`
// (st_dev) takes at once, as the block layer tells it in sysfs: the
// request queue's depth (queue/nr_requests) of the disk, or of the disk a
// partition lies on. Nothing for a file system on no disk of its own (tmpfs,
// overlay, a network file system) or when sysfs does not tell.
std::optional<unsigned> diskQueueDepth(std::uint64_t device);

}  // namespace platform
