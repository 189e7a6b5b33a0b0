/*
 * Sorts a file by its first eleven bytes, without any I/O, so callers do the reading.
 */
#include "squox/signature.h"

#include <algorithm>

#include "container/container_format.h"

namespace squox {

StartVerdict judgeStart(std::span<const std::uint8_t> probe) {
  using H = container::ContainerHeader;
  constexpr auto signatureByte = static_cast<std::uint8_t>(H::SignatureByte);
  // This must come first: the iterator range and the index below are unchecked and need all eleven
  // bytes present.
  if (probe.size() < SignatureProbeLength) return StartVerdict::NotEncoded;
  if (!std::all_of(probe.begin(), probe.begin() + H::SignatureLength,
                   [](std::uint8_t byte) { return byte == signatureByte; }))
    return StartVerdict::NotEncoded;
  return probe[H::SignatureLength] != signatureByte ? StartVerdict::Encoded : StartVerdict::ReadHeader;
}

}  // namespace squox
