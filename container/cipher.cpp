#include "container/cipher.h"
#include "platform/assert.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "container/container_format.h"
#include "platform/process.h"

namespace container {

namespace {

// A header that is damaged can carry any depth; with 0 the index would never
// wrap and would run past the key table, so the cipher refuses to start.
std::uint32_t checkedDepth(const CodingState& state) {
  QUOX_ASSERT(state.keyDepth >= ContainerHeader::MinKeyDepth && state.keyDepth <= ContainerHeader::MaxKeyDepth);
  const auto depth = static_cast<std::uint32_t>(state.keyDepth);
  QUOX_ASSERT(state.keyIndex < depth);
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

template <Way W>
__m128i cipher16(__m128i b, __m128i k) {
  if constexpr (W == Way::Encipher) return _mm_add_epi8(_mm_xor_si128(b, k), k);
  return _mm_xor_si128(_mm_sub_epi8(b, k), k);
}

template <Way W>
void sse2Loop(std::uint8_t* data, const std::uint8_t* key, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    auto* d = reinterpret_cast<__m128i*>(data + i);
    _mm_storeu_si128(d,
                     cipher16<W>(_mm_loadu_si128(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + i))));
  }
  bytesLoop<W>(data + i, key + i, n - i);
}

template <Way W>
__attribute__((target("avx2"))) __m256i cipher32(__m256i b, __m256i k) {
  if constexpr (W == Way::Encipher) return _mm256_add_epi8(_mm256_xor_si256(b, k), k);
  return _mm256_xor_si256(_mm256_sub_epi8(b, k), k);
}

template <Way W>
__attribute__((target("avx2"))) void avx2Loop(std::uint8_t* data, const std::uint8_t* key, std::size_t n) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    auto* d = reinterpret_cast<__m256i*>(data + i);
    _mm256_storeu_si256(
        d, cipher32<W>(_mm256_loadu_si256(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i))));
  }
  bytesLoop<W>(data + i, key + i, n - i);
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
// that one long loop runs over each stretch. Larger would leave the cache's
// room to the data.
constexpr std::size_t KeyStreamLength = 8192;

struct KeyStream {
  std::array<std::uint8_t, KeyStreamLength + KeyTableSize> bytes;
  std::size_t period;  // the stretch: whole passes through the key
  std::size_t filled;  // bytes of it in `bytes`, the period or the data's length if shorter
};

void expandKeyStream(KeyStream& stream, const CodingState& state, std::uint32_t depth, std::size_t size) {
  const std::size_t passes = (std::min(size, KeyStreamLength) + depth - 1) / depth;
  stream.period = passes * depth;
  stream.filled = std::min(stream.period, size);
  // One pass from the index on, then copies of what is there, each doubling it.
  const std::uint8_t* key = state.keyTable1.data();
  const std::size_t index = state.keyIndex;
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

// The result is the byte-by-byte rule: the byte after key byte keyIndex
// takes key byte keyIndex + 1, wrapping after keyDepth.
template <Way W>
void cipherBytes(CipherLoop which, CodingState& state, std::span<std::uint8_t> bytes) {
  const std::uint32_t depth = checkedDepth(state);
  const Loop loop = loopFor<W>(which);
  std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  if (left <= depth - state.keyIndex) {
    // Within one pass through the key: the table itself serves.
    loop(data, state.keyTable1.data() + state.keyIndex, left);
  } else {
    KeyStream stream;
    expandKeyStream(stream, state, depth, left);
    while (left > 0) {
      const std::size_t stretch = std::min(left, stream.period);
      loop(data, stream.bytes.data(), stretch);
      data += stretch;
      left -= stretch;
    }
    platform::wipeMemory(stream.bytes.data(), stream.filled);
  }
  state.keyIndex = static_cast<std::uint32_t>((state.keyIndex + bytes.size()) % depth);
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
  cipherBytes<Way::Encipher>(loop, state, data);
}

void decipherWith(CipherLoop loop, CodingState& state, std::span<std::uint8_t> data) {
  QUOX_ASSERT(cipherLoopAvailable(loop));
  cipherBytes<Way::Decipher>(loop, state, data);
}

void encipherBlock(CodingState& state) { cipherBytes<Way::Encipher>(fastest(), state, state.dataBlock); }

void decipherBlock(CodingState& state) { cipherBytes<Way::Decipher>(fastest(), state, state.dataBlock); }

void encipher(CodingState& state, std::span<std::uint8_t> data) {
  cipherBytes<Way::Encipher>(fastest(), state, data);
}

void decipher(CodingState& state, std::span<std::uint8_t> data) {
  cipherBytes<Way::Decipher>(fastest(), state, data);
}

}  // namespace container
