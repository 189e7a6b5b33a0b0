#include "squox/signature.h"

#include <algorithm>

#include "container/header.h"

namespace squox {

StartVerdict judgeStart(std::span<const std::uint8_t> probe) {
  if (probe.size() < SignatureProbeLength) return StartVerdict::NotEncoded;
  if (!std::all_of(probe.begin(), probe.begin() + SignatureLength,
                   [](std::uint8_t byte) { return byte == SignatureByte; }))
    return StartVerdict::NotEncoded;
  return probe[SignatureLength] != SignatureByte ? StartVerdict::Encoded : StartVerdict::ReadHeader;
}

bool isEncodedHeader(std::span<const std::uint8_t> start) { return container::isWrittenHeaderStart(start); }

}  // namespace squox
