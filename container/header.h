// The header writer and reader, on bytes in memory: building a header, and
// taking one from the first bytes of a file as they are stored. Where those
// bytes come from and go to is the caller's: nothing here touches a file.
// Every operation works on the HeaderBuffer of the coding state, where
// header position p is element p - 1; layout in container_format.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "container/coding_state.h"
#include "container/container_format.h"

namespace container {

// Builds the header of an encoding with fresh key bytes in the HeaderBuffer
// and scrambles it there: afterwards the buffer's first state.headerLength
// bytes are the header as it is stored in a file, positions 11 on
// scrambled, and the buffer no longer holds the plain header (store it and
// read it back with probeHeaderLength and readHeader to have that). Sets
// state.headerLength and returns it. Key bytes 1 to min(P, D) are the
// password's first characters, the others random values from 0 to 254.
// Every filler position holds a space: the payload check goes in after the
// payload (payloadCheckPatch).
// The header names `sourceName` and `targetName` (their first 13 characters)
// and takes password, packFlag and keyDepth from `state`; a password longer
// than 255 bytes counts with its first 255. Throws platform::DosError when
// the random source fails.
// REQUIRES: 1 <= state.keyDepth <= 3750.
std::size_t buildHeader(CodingState& state, const std::string& sourceName, const std::string& targetName);

// True when `start`, the first bytes of a file as they are stored, begin
// with the signature, ten '0'; fewer than ten bytes hold none. What every
// reader asks first.
bool hasSignature(std::span<const std::uint8_t> start);

// Unscrambles up to the first ContainerHeader::ProbeLength (305) bytes of
// `stored`, the first bytes of a file as they are stored (as many as the
// caller read), into the HeaderBuffer, sets state.headerLength from the
// header-length field and returns its low 16 bits. When `stored` ends
// before that field, the value comes from what the buffer held before.
std::uint16_t probeHeaderLength(CodingState& state, std::span<const std::uint8_t> stored);

// Unscrambles up to `count` bytes of `stored`, the first bytes of a file as
// they are stored, into HeaderBuffer positions 1 to count; positions after
// the bytes given keep what they held. A count above the buffer's 10000
// bytes takes 10000.
void readHeader(CodingState& state, std::span<const std::uint8_t> stored, std::uint16_t count);

// Takes password, headerLength, packFlag, keyDepth and both key table copies
// from the plain header in the HeaderBuffer. Reads only inside the buffer and
// fills key table entries 1 to min(keyDepth, 3750) only, whatever the buffer
// holds: entries whose positions would lie outside it keep what they held,
// and a keyDepth below 1 fills none. Check the result with headerIsConsistent.
void parseHeader(CodingState& state);

// True when the parsed header can be trusted to drive the decoder: keyDepth
// is 1 to 3750, headerLength equals ContainerHeader::headerLength(P, keyDepth)
// for the parsed password of length P, the file of `fileSize` bytes holds
// the whole header, so that no field was taken from stale buffer positions,
// and a header checked under 'P' has a PackFlag of '0' or '1'.
// Meaningful once parseHeader has run on the header read from that file.
bool headerIsConsistent(const CodingState& state, std::uint64_t fileSize);

// One stored header byte for the pipeline to write over what buildHeader
// put there: `value` at byte `offset` of the file (position offset + 1),
// already scrambled.
struct HeaderPatchByte {
  std::uint64_t offset = 0;
  std::uint8_t value = 0;
};

// The check that a header's filler carries (container_format.h).
struct PayloadCheck {
  char marker = ContainerHeader::PackFlagAndPayloadCheckMarker;  // what the CRC covers
  std::uint32_t crc = 0;                                         // the CRC written
  // Where the CRC over the payload's bytes starts (extendCrc32c): from the
  // CRC of the PackFlag byte under 'P', from 0 under 'K'.
  std::uint32_t start = 0;
  bool operator==(const PayloadCheck&) const = default;
};

// The CRC-32C of the one PackFlag byte `packFlag`: where the check that
// every file is written with starts before it runs over the payload.
std::uint32_t packFlagCheckStart(char packFlag);

// The stored bytes that put the check `crc` under `marker` into the filler
// of a header with password length `passwordLength` and key depth
// `keyDepth`: the CRC's four bytes, most significant first, then the marker,
// each scrambled at its own position (layout in container_format.h).
// Writing them over the header of a file whose PackFlag and payload have
// that CRC-32C (whose payload has it, under 'K') marks it as checked; every
// other header byte stays as buildHeader made it.
// REQUIRES: 0 <= passwordLength <= 255, 1 <= keyDepth <= 3750; `marker` is
// 'P' or 'K'.
std::array<HeaderPatchByte, 5> payloadCheckPatch(int passwordLength, int keyDepth, std::uint32_t crc,
                                                 char marker = ContainerHeader::PackFlagAndPayloadCheckMarker);

// The check that the plain header `plainHeader` (element i holds position
// i + 1, as in the HeaderBuffer after readHeader) carries for the given
// password length and key depth: the CRC and where it starts when the marker
// position holds 'P' or 'K', nothing when it holds any other byte. Nothing as
// well when the values lie outside the header's ranges or `plainHeader` ends
// before the marker, so that a damaged header is never read outside the span.
std::optional<PayloadCheck> payloadCheckOf(std::span<const std::uint8_t> plainHeader, int passwordLength,
                                           int keyDepth);

// True when `stored`, the first bytes of a file as they are stored, are the
// start of a header that buildHeader makes, payload check or not, as far
// as they reach: the signature; the fields up to the key depth present, with
// a key depth of 1 to 3750, a header length of P + 56 + 2 x D, a PackFlag of
// '0' or '1' and the password sum of the password's bytes; the filler as the
// writer leaves it; the password in front of the first key table and both key
// tables equal. Bytes beyond the header are not looked at. Tells an encoded
// file from any other file that starts with eleven '0' or more, so that no
// file quox wrote is missed whatever its first scrambled byte.
bool isWrittenHeaderStart(std::span<const std::uint8_t> stored);

// The four bytes of `value`, most significant first (two's complement; the
// header holds no negative values).
std::array<std::uint8_t, 4> encodeInt32BE(std::int32_t value);

// The inverse of encodeInt32BE.
std::int32_t decodeInt32BE(std::span<const std::uint8_t, 4> bytes);

}  // namespace container
