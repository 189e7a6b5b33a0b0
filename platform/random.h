// Random key bytes from the operating system's random source.
//
// Seeding a generator from the time of day would give equal keys to two runs
// in the same tick and predictable keys to anyone, so the bytes come from the
// kernel instead.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// The largest value a key byte drawn here can take; 255 never comes out.
inline constexpr std::uint8_t MaxRandomKeyByte = 254;

// Fills `bytes` with values uniform over 0 to MaxRandomKeyByte, each drawn
// independently. Throws DosError when the random source fails.
void fillRandomKeyBytes(std::span<std::uint8_t> bytes);

}  // namespace platform
