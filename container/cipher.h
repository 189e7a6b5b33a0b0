// The key stream cipher of the payload. Payload byte n (from 1, across all
// blocks) is ciphered with key byte ((n - 1) mod keyDepth) + 1 of the first
// key table copy, because state.keyIndex runs on from one block to the next:
// the pipelines set it to 0 once before the first block and never again.
#pragma once

#include <cstdint>
#include <span>

#include "container/coding_state.h"

namespace container {

// Enciphers all DataBlockSize positions of state.dataBlock in place,
// whatever the last read delivered: b XOR k, then plus k (mod 256), with k
// the key byte after state.keyIndex, which advances and wraps to 0 after key
// byte keyDepth.
// REQUIRES: 1 <= state.keyDepth <= 3750 and state.keyIndex < keyDepth
// (the key table holds only 3750 bytes).
void encipherBlock(CodingState& state);

// The inverse of encipherBlock: minus k (mod 256), then XOR k.
// REQUIRES: as for encipherBlock.
void decipherBlock(CodingState& state);

// The same for exactly the bytes of `data`, which need not lie in the data
// block: state.keyIndex advances by their number. A payload ciphered in
// pieces of any lengths is ciphered as in blocks, since the index runs on.
// REQUIRES: as for encipherBlock.
void encipher(CodingState& state, std::span<std::uint8_t> data);
void decipher(CodingState& state, std::span<std::uint8_t> data);

// The same for the bytes of `data` that follow key byte `keyIndex`, leaving
// `state` as it is, so that pieces of one payload may be ciphered at the
// same time by several threads: a piece that starts n bytes into the
// payload follows key byte (state.keyIndex at the payload's start + n) mod
// keyDepth. Returns the key index after the piece.
// REQUIRES: as for encipherBlock, with keyIndex for state.keyIndex.
std::uint32_t encipherAt(const CodingState& state, std::uint32_t keyIndex, std::span<std::uint8_t> data);
std::uint32_t decipherAt(const CodingState& state, std::uint32_t keyIndex, std::span<std::uint8_t> data);

// The loops behind the four above, which give the same bytes: by 32 bytes
// (AVX2), by 16 (SSE2, on every x86-64 processor), or by byte. The fastest
// this processor has is chosen once; the others are there for the tests and
// the benchmark.
enum class CipherLoop { Bytes, Sse2, Avx2 };

// True when this processor has what `loop` needs; always for Bytes.
bool cipherLoopAvailable(CipherLoop loop);

// encipher and decipher by `loop`.
// REQUIRES: cipherLoopAvailable(loop), and as for encipherBlock.
void encipherWith(CipherLoop loop, CodingState& state, std::span<std::uint8_t> data);
void decipherWith(CipherLoop loop, CodingState& state, std::span<std::uint8_t> data);

}  // namespace container
