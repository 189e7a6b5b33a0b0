#include "squox/signature.h"

#include "container/container_format.h"
#include "container/header.h"

namespace squox {

StartVerdict judgeStart(std::span<const std::uint8_t> probe) {
  using H = container::ContainerHeader;
  if (probe.size() < SignatureProbeLength || !container::hasSignature(probe)) return StartVerdict::NotEncoded;
  return probe[H::SignatureLength] != static_cast<std::uint8_t>(H::SignatureByte) ? StartVerdict::Encoded
                                                                                  : StartVerdict::ReadHeader;
}

}  // namespace squox
