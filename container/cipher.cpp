#include "container/cipher.h"
#include "platform/assert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "container/container_format.h"
#include "platform/process.h"

namespace container {

namespace {

// A header that is damaged can carry any depth; with 0 the index would never
// wrap and would run past the key table, so the cipher refuses to start.
std::uint32_t checkedDepth(const CodingState& state, std::uint32_t index) {
  QUOX_ASSERT(state.keyDepth >= ContainerHeader::MinKeyDepth && state.keyDepth <= ContainerHeader::MaxKeyDepth);
  const auto depth = static_cast<std::uint32_t>(state.keyDepth);
  QUOX_ASSERT(index < depth);
  return depth;
}

enum class Way { Encipher, Decipher };

template <Way W>
std::uint8_t cipherByte(std::uint8_t b, std::uint8_t k) {
  if constexpr (W == Way::Encipher) return static_cast<std::uint8_t>(k + (b ^ k));
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(b - k) ^ k);
}

// Each loop ciphers data[i] with key[i] for i below n.
using Loop = void (*)(std::uint8_t* data, const std::uint8_t* key, std::size_t n);

template <Way W>
void bytesLoop(std::uint8_t* data, const std::uint8_t* key, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) data[i] = cipherByte<W>(data[i], key[i]);
}

#if defined(__x86_64__)

// Vectors of the compiler's own, which it loads and stores as plain memory
// and so never reads a key vector twice, as it may with the intrinsics.
using Vector16 = std::uint8_t __attribute__((vector_size(16)));
using Vector32 = std::uint8_t __attribute__((vector_size(32)));

template <Way W, typename Vector>
__attribute__((always_inline)) inline void cipherVectorAt(std::uint8_t* data, const std::uint8_t* key) {
  Vector b;
  Vector k;
  std::memcpy(&b, data, sizeof b);
  std::memcpy(&k, key, sizeof k);
  if constexpr (W == Way::Encipher) {
    b = (b ^ k) + k;
  } else {
    b = (b - k) ^ k;
  }
  std::memcpy(data, &b, sizeof b);
}

// Four vectors a turn, then one, then bytes.
template <Way W, typename Vector>
__attribute__((always_inline)) inline void vectorLoop(std::uint8_t* data, const std::uint8_t* key, std::size_t n) {
  constexpr std::size_t Width = sizeof(Vector);
  std::size_t i = 0;
  for (; i + 4 * Width <= n; i += 4 * Width) {
    cipherVectorAt<W, Vector>(data + i, key + i);
    cipherVectorAt<W, Vector>(data + i + Width, key + i + Width);
    cipherVectorAt<W, Vector>(data + i + 2 * Width, key + i + 2 * Width);
    cipherVectorAt<W, Vector>(data + i + 3 * Width, key + i + 3 * Width);
  }
  for (; i + Width <= n; i += Width) cipherVectorAt<W, Vector>(data + i, key + i);
  bytesLoop<W>(data + i, key + i, n - i);
}

template <Way W>
void sse2Loop(std::uint8_t* data, const std::uint8_t* key, std::size_t n) {
  vectorLoop<W, Vector16>(data, key, n);
}

template <Way W>
__attribute__((target("avx2"))) void avx2Loop(std::uint8_t* data, const std::uint8_t* key, std::size_t n) {
  vectorLoop<W, Vector32>(data, key, n);
}

#endif

template <Way W>
Loop loopFor(CipherLoop loop) {
  switch (loop) {
#if defined(__x86_64__)
    case CipherLoop::Sse2: return sse2Loop<W>;
    case CipherLoop::Avx2: return avx2Loop<W>;
#endif
    default: return bytesLoop<W>;
  }
}

// The key bytes in the order the data meet them, from the one after
// keyIndex on, for stretches of the data that each start at that index: a
// whole number of passes through the key, about KeyStreamLength bytes, so
// that one long loop runs over each stretch whatever the depth. A longer
// one would take room in the first-level cache from the data.
constexpr std::size_t KeyStreamLength = 8192;

struct KeyStream {
  std::array<std::uint8_t, KeyStreamLength + KeyTableSize> bytes;
  std::size_t period;  // the stretch: whole passes through the key
  std::size_t filled;  // bytes of it in `bytes`, the period or the data's length if shorter
};

void expandKeyStream(KeyStream& stream, const CodingState& state, std::uint32_t index, std::uint32_t depth,
                     std::size_t size) {
  const std::size_t passes = (std::min(size, KeyStreamLength) + depth - 1) / depth;
  stream.period = passes * depth;
  stream.filled = std::min(stream.period, size);
  // One pass from the index on, then copies of what is there, each doubling it.
  const std::uint8_t* key = state.keyTable1.data();
  std::size_t filled = std::min<std::size_t>(depth - index, stream.filled);
  std::memcpy(stream.bytes.data(), key + index, filled);
  if (filled < stream.filled) {
    const std::size_t rest = std::min<std::size_t>(index, stream.filled - filled);
    std::memcpy(stream.bytes.data() + filled, key, rest);
    filled += rest;
  }
  for (; filled < stream.filled; filled *= 2) {
    std::memcpy(stream.bytes.data() + filled, stream.bytes.data(), std::min(filled, stream.filled - filled));
  }
}

// The result is the byte-by-byte rule: the byte after key byte `index`
// takes key byte index + 1, wrapping after keyDepth. Returns the index after
// the last byte.
template <Way W>
std::uint32_t cipherBytes(CipherLoop which, const CodingState& state, std::uint32_t index,
                          std::span<std::uint8_t> bytes) {
  const std::uint32_t depth = checkedDepth(state, index);
  const Loop loop = loopFor<W>(which);
  std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  if (left <= depth - index) {
    // Within one pass through the key: the table itself serves.
    loop(data, state.keyTable1.data() + index, left);
  } else {
    KeyStream stream;
    expandKeyStream(stream, state, index, depth, left);
    while (left > 0) {
      const std::size_t stretch = std::min(left, stream.period);
      loop(data, stream.bytes.data(), stretch);
      data += stretch;
      left -= stretch;
    }
    platform::wipeMemory(stream.bytes.data(), stream.filled);
  }
  return static_cast<std::uint32_t>((index + bytes.size()) % depth);
}

template <Way W>
void cipherRunningOn(CipherLoop which, CodingState& state, std::span<std::uint8_t> bytes) {
  state.keyIndex = cipherBytes<W>(which, state, state.keyIndex, bytes);
}

CipherLoop fastestLoop() {
  if (cipherLoopAvailable(CipherLoop::Avx2)) return CipherLoop::Avx2;
  if (cipherLoopAvailable(CipherLoop::Sse2)) return CipherLoop::Sse2;
  return CipherLoop::Bytes;
}

CipherLoop fastest() {
  static const CipherLoop loop = fastestLoop();
  return loop;
}

}  // namespace

bool cipherLoopAvailable(CipherLoop loop) {
#if defined(__x86_64__)
  // The program's constructors may not have run yet when the first caller
  // is one of them.
  __builtin_cpu_init();
  // The processor's report of AVX2 includes the system's saving of the
  // 256-bit registers; SSE2 is part of x86-64.
  return loop != CipherLoop::Avx2 || __builtin_cpu_supports("avx2");
#else
  return loop == CipherLoop::Bytes;
#endif
}

void encipherWith(CipherLoop loop, CodingState& state, std::span<std::uint8_t> data) {
  QUOX_ASSERT(cipherLoopAvailable(loop));
  cipherRunningOn<Way::Encipher>(loop, state, data);
}

void decipherWith(CipherLoop loop, CodingState& state, std::span<std::uint8_t> data) {
  QUOX_ASSERT(cipherLoopAvailable(loop));
  cipherRunningOn<Way::Decipher>(loop, state, data);
}

void encipherBlock(CodingState& state) { cipherRunningOn<Way::Encipher>(fastest(), state, state.dataBlock); }

void decipherBlock(CodingState& state) { cipherRunningOn<Way::Decipher>(fastest(), state, state.dataBlock); }

void encipher(CodingState& state, std::span<std::uint8_t> data) {
  cipherRunningOn<Way::Encipher>(fastest(), state, data);
}

void decipher(CodingState& state, std::span<std::uint8_t> data) {
  cipherRunningOn<Way::Decipher>(fastest(), state, data);
}

std::uint32_t encipherAt(const CodingState& state, std::uint32_t keyIndex, std::span<std::uint8_t> data) {
  return cipherBytes<Way::Encipher>(fastest(), state, keyIndex, data);
}

std::uint32_t decipherAt(const CodingState& state, std::uint32_t keyIndex, std::span<std::uint8_t> data) {
  return cipherBytes<Way::Decipher>(fastest(), state, keyIndex, data);
}

}  // namespace container
