#include "container/header.h"
#include "platform/assert.h"

#include <algorithm>

#include "container/container_format.h"
#include "container/crc32c.h"
#include "container/scrambler.h"
#include "platform/random.h"

namespace container {

namespace {

using H = ContainerHeader;

// The element that holds header position `position` (they count from 1).
constexpr std::size_t index(std::int64_t position) { return static_cast<std::size_t>(position) - 1; }

constexpr int BufferPositions = static_cast<int>(HeaderBufferSize);

std::uint8_t& at(CodingState& state, int position) { return state.headerBuffer[index(position)]; }

void putInt32(CodingState& state, int position, std::int32_t value) {
  const auto bytes = encodeInt32BE(value);
  std::copy(bytes.begin(), bytes.end(), &at(state, position));
}

// REQUIRES: position + 3 <= BufferPositions.
std::int32_t getInt32(const CodingState& state, int position) {
  QUOX_ASSERT(position >= 1 && position + 3 <= BufferPositions);
  return decodeInt32BE(std::span<const std::uint8_t, 4>(&state.headerBuffer[index(position)], 4));
}

void putName(CodingState& state, int position, const std::string& name) {
  // Longer names are cut and shorter ones leave the rest of the field as it was, which is why the
  // buffer must already hold spaces. "src.txt" fills 7 of the 13 positions and six spaces follow.
  const std::size_t length = std::min(name.size(), static_cast<std::size_t>(H::NameFieldLength));
  std::copy_n(name.begin(), length, &at(state, position));
}

bool inHeaderRanges(int p, int d) {
  return p >= 0 && p <= H::MaxPasswordLength && d >= H::MinKeyDepth && d <= H::MaxKeyDepth;
}

// payloadCheckOf finds the whole check, and the PackFlag, inside a span that
// reaches the marker.
static_assert(H::payloadCheckPositions(0).back() < H::payloadCheckMarkerPosition(0, H::MinKeyDepth));
static_assert(H::packFlagPosition(0) < H::payloadCheckMarkerPosition(0, H::MinKeyDepth));

}  // namespace

std::size_t buildHeader(CodingState& state, const std::string& sourceName, const std::string& targetName) {
  const std::int32_t d = state.keyDepth;
  QUOX_ASSERT(d >= H::MinKeyDepth && d <= H::MaxKeyDepth);
  const std::string& password = state.password;
  const int p = static_cast<int>(std::min(password.size(), static_cast<std::size_t>(H::MaxPasswordLength)));

  state.headerBuffer.fill(static_cast<std::uint8_t>(H::FillerByte));
  std::fill_n(&at(state, H::SignaturePosition), H::SignatureLength, static_cast<std::uint8_t>(H::SignatureByte));
  putName(state, H::SourceNamePosition, sourceName);
  putName(state, H::TargetNamePosition, targetName);

  at(state, H::PasswordLengthPosition) = static_cast<std::uint8_t>(p);
  std::uint32_t passwordSum = 0;
  for (int i = 0; i < p; ++i) {
    const auto c = static_cast<std::uint8_t>(password[static_cast<std::size_t>(i)]);
    at(state, H::PasswordPosition + i) = c;
    passwordSum += c;
  }
  putInt32(state, H::passwordSumPosition(p), static_cast<std::int32_t>(passwordSum));

  state.headerLength = H::headerLength(p, d);
  putInt32(state, H::headerLengthPosition(p), state.headerLength);
  at(state, H::packFlagPosition(p)) = static_cast<std::uint8_t>(state.packFlag);
  putInt32(state, H::keyDepthPosition(p), d);

  // Both copies get the same bytes; the password's characters stand in front
  // so that a key depth not above its length needs no random bytes at all.
  // Drawn straight into the first copy, so that no other copy of them is
  // left to wipe.
  std::uint8_t* const keys = &at(state, H::firstKeyTablePosition(p));
  platform::fillRandomKeyBytes(std::span(keys, static_cast<std::size_t>(d)));
  std::copy_n(&at(state, H::PasswordPosition), std::min(p, d), keys);
  std::copy_n(keys, d, &at(state, H::secondKeyTablePosition(p, d)));

  for (int position = H::FirstScrambledPosition; position <= state.headerLength; ++position) {
    at(state, position) = scrambleHeaderByte(at(state, position), static_cast<std::uint16_t>(position));
  }
  return static_cast<std::size_t>(state.headerLength);
}

bool hasSignature(std::span<const std::uint8_t> start) {
  return start.size() >= static_cast<std::size_t>(H::SignatureLength) &&
         std::all_of(start.begin(), start.begin() + H::SignatureLength,
                     [](std::uint8_t b) { return b == static_cast<std::uint8_t>(H::SignatureByte); });
}

std::uint16_t probeHeaderLength(CodingState& state, std::span<const std::uint8_t> stored) {
  unscrambleHeader(stored.first(std::min<std::size_t>(stored.size(), H::ProbeLength)), state.headerBuffer);
  const int p = at(state, H::PasswordLengthPosition);
  state.headerLength = getInt32(state, H::headerLengthPosition(p));
  return static_cast<std::uint16_t>(state.headerLength);
}

void readHeader(CodingState& state, std::span<const std::uint8_t> stored, std::uint16_t count) {
  const std::size_t n = std::min({stored.size(), std::size_t{count}, HeaderBufferSize});
  unscrambleHeader(stored.first(n), state.headerBuffer);
}

void parseHeader(CodingState& state) {
  const int p = at(state, H::PasswordLengthPosition);
  // Room for the longest password first: a string that grows leaves the
  // bytes of its old buffer behind in freed memory.
  state.password.reserve(H::MaxPasswordLength);
  state.password.assign(reinterpret_cast<const char*>(&at(state, H::PasswordPosition)),
                        static_cast<std::size_t>(p));
  state.headerLength = getInt32(state, H::headerLengthPosition(p));
  state.packFlag = static_cast<char>(at(state, H::packFlagPosition(p)));
  state.keyDepth = getInt32(state, H::keyDepthPosition(p));

  // A damaged header may claim any depth; copy only what both the tables and
  // the buffer hold. The first copy always fits (56 + 255 + 3750 < 10000);
  // the second starts D positions later and can run past the buffer's end.
  const std::int64_t d = state.keyDepth;
  const std::int64_t entries = std::clamp<std::int64_t>(d, 0, H::MaxKeyDepth);
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::int64_t first = H::firstKeyTablePosition(p) + i;
    const std::int64_t second = first + d;
    state.keyTable1[static_cast<std::size_t>(i)] = state.headerBuffer[index(first)];
    if (second <= BufferPositions) {
      state.keyTable2[static_cast<std::size_t>(i)] = state.headerBuffer[index(second)];
    }
  }
}

bool headerIsConsistent(const CodingState& state, std::uint64_t fileSize) {
  // The depth range comes first so that the length formula below works on small numbers. Equality
  // with that formula then ensures a positive length before the cast to unsigned.
  if (state.keyDepth < H::MinKeyDepth || state.keyDepth > H::MaxKeyDepth) return false;
  const int p = static_cast<int>(state.password.size());
  if (state.headerLength != H::headerLength(p, state.keyDepth)) return false;
  if (static_cast<std::uint64_t>(state.headerLength) > fileSize) return false;
  // A check over the PackFlag vouches for one of the two values it can have.
  const std::optional<PayloadCheck> check = payloadCheckOf(state.headerBuffer, p, state.keyDepth);
  if (check && check->marker == H::PackFlagAndPayloadCheckMarker) {
    return state.packFlag == H::PackFlagCompressed || state.packFlag == H::PackFlagStored;
  }
  return true;
}

std::uint32_t packFlagCheckStart(char packFlag) { return extendCrc32c(0, &packFlag, 1); }

// Positions count from 1 and file offsets from 0, but the scrambling uses the position. For P = 3
// and D = 5 the CRC goes to offsets 40, 41, 51 and 52 and the marker to 68.
std::array<HeaderPatchByte, 5> payloadCheckPatch(int passwordLength, int keyDepth, std::uint32_t crc,
                                                 char marker) {
  QUOX_ASSERT(inHeaderRanges(passwordLength, keyDepth));
  QUOX_ASSERT(marker == H::PackFlagAndPayloadCheckMarker || marker == H::PayloadCheckMarker);
  const auto crcBytes = encodeInt32BE(static_cast<std::int32_t>(crc));
  const auto positions = H::payloadCheckPositions(passwordLength);
  std::array<HeaderPatchByte, 5> patch;
  auto stored = [](int position, std::uint8_t plain) {
    return HeaderPatchByte{static_cast<std::uint64_t>(position - 1),
                           scrambleHeaderByte(plain, static_cast<std::uint16_t>(position))};
  };
  for (std::size_t i = 0; i < positions.size(); ++i) patch[i] = stored(positions[i], crcBytes[i]);
  patch[4] = stored(H::payloadCheckMarkerPosition(passwordLength, keyDepth), static_cast<std::uint8_t>(marker));
  return patch;
}

std::optional<PayloadCheck> payloadCheckOf(std::span<const std::uint8_t> plainHeader, int passwordLength,
                                           int keyDepth) {
  if (!inHeaderRanges(passwordLength, keyDepth)) return std::nullopt;
  const int markerPosition = H::payloadCheckMarkerPosition(passwordLength, keyDepth);
  if (static_cast<std::size_t>(markerPosition) > plainHeader.size()) return std::nullopt;
  const auto marker = static_cast<char>(plainHeader[index(markerPosition)]);
  if (marker != H::PackFlagAndPayloadCheckMarker && marker != H::PayloadCheckMarker) return std::nullopt;
  std::array<std::uint8_t, 4> crcBytes{};
  const auto positions = H::payloadCheckPositions(passwordLength);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    crcBytes[i] = plainHeader[index(positions[i])];
  }
  PayloadCheck check{marker, static_cast<std::uint32_t>(decodeInt32BE(crcBytes)), 0};
  if (marker == H::PackFlagAndPayloadCheckMarker) {
    check.start = packFlagCheckStart(static_cast<char>(plainHeader[index(H::packFlagPosition(passwordLength))]));
  }
  return check;
}

namespace {

// True when the filler of the plain header `plain` holds what the writer puts
// there: one space at 51 + P always; and, once the marker position is in
// `plain`, either the payload check that payloadCheckOf reads or spaces in
// the check's positions and at the marker. Before the marker is known, the
// check's positions may hold anything.
bool fillerAsWritten(std::span<const std::uint8_t> plain, int p, int d) {
  const auto space = static_cast<std::uint8_t>(H::FillerByte);
  if (plain[index(H::packFlagFillerPosition(p) + 2)] != space) return false;
  const int marker = H::payloadCheckMarkerPosition(p, d);
  if (static_cast<std::size_t>(marker) > plain.size()) return true;
  if (payloadCheckOf(plain, p, d)) return true;
  if (plain[index(marker)] != space) return false;
  return std::ranges::all_of(H::payloadCheckPositions(p),
                             [&](int position) { return plain[index(position)] == space; });
}

}  // namespace

bool isWrittenHeaderStart(std::span<const std::uint8_t> stored) {
  if (stored.size() < static_cast<std::size_t>(H::PasswordLengthPosition) || !hasSignature(stored)) return false;
  std::array<std::uint8_t, H::MaxHeaderLength> plain{};
  const std::size_t length = std::min(stored.size(), plain.size());
  unscrambleHeader(stored.first(length), plain);
  const auto field = [&plain](int position) {
    return decodeInt32BE(std::span<const std::uint8_t, 4>(&plain[index(position)], 4));
  };
  const int p = plain[H::PasswordLengthPosition - 1];
  if (length < static_cast<std::size_t>(H::keyDepthPosition(p)) + 3) return false;
  const std::int32_t d = field(H::keyDepthPosition(p));
  if (!inHeaderRanges(p, d) || field(H::headerLengthPosition(p)) != H::headerLength(p, d)) return false;
  const std::uint8_t packFlag = plain[index(H::packFlagPosition(p))];
  if (packFlag != H::PackFlagCompressed && packFlag != H::PackFlagStored) return false;
  std::uint32_t passwordSum = 0;
  for (int i = 0; i < p; ++i) passwordSum += plain[index(H::PasswordPosition + i)];
  if (field(H::passwordSumPosition(p)) != static_cast<std::int32_t>(passwordSum)) return false;

  const std::span<const std::uint8_t> header(plain.data(),
                                             std::min(length, static_cast<std::size_t>(H::headerLength(p, d))));
  if (!fillerAsWritten(header, p, d)) return false;
  for (int i = 0; i < d; ++i) {
    const auto first = index(H::firstKeyTablePosition(p) + i);
    if (first >= header.size()) break;
    if (i < p && header[first] != header[index(H::PasswordPosition + i)]) return false;
    const std::size_t second = first + static_cast<std::size_t>(d);
    if (second < header.size() && header[second] != header[first]) return false;
  }
  return true;
}

std::array<std::uint8_t, 4> encodeInt32BE(std::int32_t value) {
  // Shifting the unsigned form gives the same bytes for negative values: 7811 becomes 00 00 1E 83
  // and -1 becomes four FF bytes.
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

std::int32_t decodeInt32BE(std::span<const std::uint8_t, 4> bytes) {
  // Each byte is widened to 32 unsigned bits before the shift; otherwise it would be promoted to a
  // signed int, and a top byte of 80 or more would shift into the sign bit.
  const std::uint32_t v = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                          (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  return static_cast<std::int32_t>(v);
}

}  // namespace container
