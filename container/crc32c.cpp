#include "container/crc32c.h"
#include "platform/assert.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace container {

namespace {

// Both variants work on the raw register: the public functions invert on the
// way in and out, so that the value of the empty input is 0 and values
// extend.
constexpr std::uint32_t Polynomial = 0x82F63B78;  // 0x1EDC6F41 bit-reversed

using Table = std::array<std::uint32_t, 256>;

// Slicing tables: Slices[0][b] advances the register over byte b, and
// Slices[k][b] over byte b followed by k zero bytes.
constexpr std::array<Table, 8> makeSlices() {
  std::array<Table, 8> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) != 0 ? Polynomial : 0);
    t[0][b] = r;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
  return t;
}
constexpr std::array<Table, 8> Slices = makeSlices();

// Little-endian loads whatever the host's byte order; on x86 each compiles
// to a single load.
std::uint32_t load32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t portableRaw(std::uint32_t r, const unsigned char* p, std::size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t lo = r ^ load32(p);
    const std::uint32_t hi = load32(p + 4);
    r = Slices[7][lo & 0xFF] ^ Slices[6][(lo >> 8) & 0xFF] ^ Slices[5][(lo >> 16) & 0xFF] ^ Slices[4][lo >> 24] ^
        Slices[3][hi & 0xFF] ^ Slices[2][(hi >> 8) & 0xFF] ^ Slices[1][(hi >> 16) & 0xFF] ^ Slices[0][hi >> 24];
  }
  for (; n > 0; ++p, --n) r = (r >> 8) ^ Slices[0][(r ^ *p) & 0xFF];
  return r;
}

// Polynomials below degree 32 in the register's bit order: bit 31 is x^0,
// bit 0 is x^31. Multiplying by x is what one zero bit does to the register.
constexpr std::uint32_t timesX(std::uint32_t a) { return (a >> 1) ^ ((a & 1) != 0 ? Polynomial : 0); }

// a * b mod P, by Horner's rule from a's highest power down.
constexpr std::uint32_t multiplyMod(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int bit = 0; bit < 32; ++bit) {
    product = timesX(product);
    if ((a >> bit & 1) != 0) product ^= b;
  }
  return product;
}

// x^n mod P, by squaring.
constexpr std::uint32_t xPowerMod(std::size_t n) {
  std::uint32_t result = std::uint32_t{1} << 31;  // x^0
  for (std::uint32_t power = std::uint32_t{1} << 30; n != 0; n >>= 1, power = multiplyMod(power, power)) {
    if ((n & 1) != 0) result = multiplyMod(result, power);
  }
  return result;
}

static_assert(xPowerMod(31) == 1 && xPowerMod(32) == Polynomial && xPowerMod(33) == timesX(Polynomial));

#if defined(__x86_64__)

// The register is linear in what it held and the bytes it takes, so a
// stream's register started at zero can be joined to the register in front
// of it: advance that one over as many zero bytes as the stream held and
// XOR both. Advancing over a fixed number of zero bytes is a 32 x 32 bit
// matrix, stored as the image of each bit, applied by four table lookups.
using Matrix = std::array<std::uint32_t, 32>;

constexpr std::uint32_t apply(const Matrix& m, std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; v != 0; ++i, v >>= 1) {
    if ((v & 1) != 0) r ^= m[static_cast<std::size_t>(i)];
  }
  return r;
}

// a after b.
constexpr Matrix compose(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (std::size_t i = 0; i < 32; ++i) c[i] = apply(a, b[i]);
  return c;
}

constexpr Matrix zeroBytes(std::size_t count) {
  Matrix step{};  // one zero bit
  step[0] = Polynomial;
  for (std::size_t i = 1; i < 32; ++i) step[i] = std::uint32_t{1} << (i - 1);
  Matrix result{};
  for (std::size_t i = 0; i < 32; ++i) result[i] = std::uint32_t{1} << i;
  for (std::size_t bits = count * 8; bits != 0; bits >>= 1) {
    if ((bits & 1) != 0) result = compose(step, result);
    step = compose(step, step);
  }
  return result;
}

using ShiftTable = std::array<Table, 4>;

constexpr ShiftTable shiftTable(std::size_t count) {
  const Matrix m = zeroBytes(count);
  ShiftTable t{};
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) t[k][b] = apply(m, b << (8 * k));
  }
  return t;
}

std::uint32_t shift(const ShiftTable& t, std::uint64_t r) {
  return t[0][r & 0xFF] ^ t[1][(r >> 8) & 0xFF] ^ t[2][(r >> 16) & 0xFF] ^ t[3][(r >> 24) & 0xFF];
}

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);  // x86 is little-endian
  return v;
}

// The instruction gives its result three cycles after it starts, but
// recent processors start one to three of them every cycle: eight
// independent streams keep them all busy. A block is eight streams of
// `Stream` bytes each, from p on, joined into r in the end. Three block sizes
// make the joins rare on long inputs and leave little for the single stream
// at the end of short ones (a pipeline block of 40000 bytes is one long
// block, one middle and six short ones, then 64 bytes).
constexpr std::size_t Streams = 8;
constexpr std::size_t LongStream = 4096;
constexpr std::size_t MiddleStream = 512;
constexpr std::size_t ShortStream = 64;
constexpr ShiftTable LongShift = shiftTable(LongStream);
constexpr ShiftTable MiddleShift = shiftTable(MiddleStream);
constexpr ShiftTable ShortShift = shiftTable(ShortStream);

template <std::size_t Stream>
__attribute__((target("sse4.2"))) std::uint64_t eightStreams(std::uint64_t r, const unsigned char* p,
                                                             const ShiftTable& join) {
  std::uint64_t r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0;
  for (const unsigned char* end = p + Stream; p < end; p += 8) {
    r = _mm_crc32_u64(r, load64(p));
    r1 = _mm_crc32_u64(r1, load64(p + Stream));
    r2 = _mm_crc32_u64(r2, load64(p + 2 * Stream));
    r3 = _mm_crc32_u64(r3, load64(p + 3 * Stream));
    r4 = _mm_crc32_u64(r4, load64(p + 4 * Stream));
    r5 = _mm_crc32_u64(r5, load64(p + 5 * Stream));
    r6 = _mm_crc32_u64(r6, load64(p + 6 * Stream));
    r7 = _mm_crc32_u64(r7, load64(p + 7 * Stream));
  }
  for (const std::uint64_t next : {r1, r2, r3, r4, r5, r6, r7}) r = shift(join, r) ^ next;
  return r;
}

__attribute__((target("sse4.2"))) std::uint32_t hardwareRaw(std::uint32_t r32, const unsigned char* p,
                                                            std::size_t n) {
  // Up to the next 8-byte boundary, so that no load of the streams splits
  // a cache line.
  for (; n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0; ++p, --n) r32 = _mm_crc32_u8(r32, *p);
  std::uint64_t r = r32;
  for (; n >= Streams * LongStream; p += Streams * LongStream, n -= Streams * LongStream) {
    r = eightStreams<LongStream>(r, p, LongShift);
  }
  for (; n >= Streams * MiddleStream; p += Streams * MiddleStream, n -= Streams * MiddleStream) {
    r = eightStreams<MiddleStream>(r, p, MiddleShift);
  }
  for (; n >= Streams * ShortStream; p += Streams * ShortStream, n -= Streams * ShortStream) {
    r = eightStreams<ShortStream>(r, p, ShortShift);
  }
  for (; n >= 8; p += 8, n -= 8) r = _mm_crc32_u64(r, load64(p));
  r32 = static_cast<std::uint32_t>(r);
  for (; n > 0; ++p, --n) r32 = _mm_crc32_u8(r32, *p);
  return r32;
}

// Folding. A 128-bit register X of pending input stands for the 16 bytes
// it holds; since the CRC is the remainder of the input's polynomial, X may
// be replaced by any value of the same remainder as long as it moves with
// the input. Moving X by D bits to lie on the 16 bytes D bits further on is
// multiplying it by x^D, which carry-less multiplication does: X is two
// 64-bit halves H (the earlier 8 bytes, the high powers) and L, and
//
//   X * x^D = H * x^(64 + D) + L * x^D == H * (x^(64 + D) mod P) + L * (x^D mod P)
//
// where both products are below 2^96 and fit the 128 bits, so the sum can
// be XORed onto the 16 bytes there. In the reflected bit order the product
// of two 64-bit values comes out one power of x short, and a 32-bit
// remainder in the low half of a 64-bit operand counts 32 powers up; the
// multipliers make up for both.

// The multipliers that move a register `bytes` further on: `low` for its
// low (earlier) half, `high` for the other.
struct FoldBy {
  std::uint64_t low;
  std::uint64_t high;
};

constexpr FoldBy foldBy(std::size_t bytes) {
  const std::size_t bits = 8 * bytes;
  return {xPowerMod(bits + 64 - 33), xPowerMod(bits - 33)};
}

constexpr FoldBy Fold16 = foldBy(16);
constexpr FoldBy Fold32 = foldBy(32);
constexpr FoldBy Fold64 = foldBy(64);
constexpr FoldBy Fold128 = foldBy(128);
constexpr FoldBy Fold256 = foldBy(256);

// The multiplier that advances a 32-bit register over `bytes` zero bytes by
// advanceOver: the product of two 32-bit values through the instruction's 8
// bytes gains 33 powers of x.
constexpr std::uint64_t advanceBy(std::size_t bytes) { return xPowerMod(8 * bytes - 33); }

#define QUOX_FOLDING __attribute__((target("sse4.2,pclmul")))
#define QUOX_WIDE_FOLDING __attribute__((target("sse4.2,pclmul,avx2,vpclmulqdq")))

QUOX_FOLDING __m128i multipliers(FoldBy k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

QUOX_FOLDING __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

QUOX_FOLDING __m128i load128(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x moved onto the 16 bytes at p, and those XORed in.
QUOX_FOLDING __m128i foldOnto(__m128i x, __m128i k, const unsigned char* p) {
  return _mm_xor_si128(fold(x, k), load128(p));
}

// The register of 16 bytes of pending input, with the register in front of
// them at zero: those bytes through the instruction.
QUOX_FOLDING std::uint32_t reduce(__m128i x) {
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
  const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(x, 1));
  return static_cast<std::uint32_t>(_mm_crc32_u64(_mm_crc32_u64(0, low), high));
}

// Register r advanced over as many zero bytes as `multiplier` was made for
// (advanceBy): what joins the register of a stretch to the one in front.
QUOX_FOLDING std::uint32_t advanceOver(std::uint32_t r, std::uint64_t multiplier) {
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(r)),
                                               _mm_cvtsi64_si128(static_cast<long long>(multiplier)), 0x00);
  return static_cast<std::uint32_t>(_mm_crc32_u64(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(product))));
}

// Eight registers on 128 consecutive bytes, folded into the last in halves,
// through the instruction.
QUOX_FOLDING std::uint32_t reduceEight(__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i x4, __m128i x5,
                                       __m128i x6, __m128i x7) {
  const __m128i by64 = multipliers(Fold64), by32 = multipliers(Fold32), by16 = multipliers(Fold16);
  x4 = _mm_xor_si128(x4, fold(x0, by64));
  x5 = _mm_xor_si128(x5, fold(x1, by64));
  x6 = _mm_xor_si128(x6, fold(x2, by64));
  x7 = _mm_xor_si128(x7, fold(x3, by64));
  x6 = _mm_xor_si128(x6, fold(x4, by32));
  x7 = _mm_xor_si128(x7, fold(x5, by32));
  return reduce(_mm_xor_si128(x7, fold(x6, by16)));
}

// Eight registers in flight hide the multiplication's latency of a few
// cycles. Below these lengths the set-up and the final joins cost more
// than they gain (every length from 0 to a few of them is tested).
constexpr std::size_t FoldingMinimum = 256;
constexpr std::size_t WideFoldingMinimum = 512;

// Folding alone, by 128 bytes, then 16.
QUOX_FOLDING std::uint32_t foldingRaw(std::uint32_t r, const unsigned char* p, std::size_t n) {
  if (n < FoldingMinimum) return hardwareRaw(r, p, n);
  // Aligned loads never split a cache line.
  const std::size_t lead = (16 - (reinterpret_cast<std::uintptr_t>(p) & 15)) & 15;
  r = hardwareRaw(r, p, lead);
  p += lead;
  n -= lead;
  // The register in front of the input is XORed into its first four bytes,
  // as the instruction and the tables take it.
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(r)));
  __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
  __m128i x4 = load128(p + 64), x5 = load128(p + 80), x6 = load128(p + 96), x7 = load128(p + 112);
  p += 128;
  n -= 128;
  const __m128i by128 = multipliers(Fold128);
  for (; n >= 128; p += 128, n -= 128) {
    x0 = foldOnto(x0, by128, p);
    x1 = foldOnto(x1, by128, p + 16);
    x2 = foldOnto(x2, by128, p + 32);
    x3 = foldOnto(x3, by128, p + 48);
    x4 = foldOnto(x4, by128, p + 64);
    x5 = foldOnto(x5, by128, p + 80);
    x6 = foldOnto(x6, by128, p + 96);
    x7 = foldOnto(x7, by128, p + 112);
  }
  // Less than 128 bytes are left, for the instruction.
  return hardwareRaw(reduceEight(x0, x1, x2, x3, x4, x5, x6, x7), p, n);
}

QUOX_WIDE_FOLDING __m256i wideMultipliers(FoldBy k) { return _mm256_broadcastsi128_si256(multipliers(k)); }

// Both 128-bit lanes at once.
QUOX_WIDE_FOLDING __m256i wideFold(__m256i x, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11));
}

QUOX_WIDE_FOLDING __m256i load256(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

QUOX_WIDE_FOLDING __m256i wideFoldOnto(__m256i x, __m256i k, const unsigned char* p) {
  return _mm256_xor_si256(wideFold(x, k), load256(p));
}

// Eight wide registers on 256 consecutive bytes, folded into the last in
// halves, its two lanes the earlier onto the later, through the instruction.
QUOX_WIDE_FOLDING std::uint32_t wideReduceEight(__m256i x0, __m256i x1, __m256i x2, __m256i x3, __m256i x4,
                                                __m256i x5, __m256i x6, __m256i x7) {
  const __m256i by128 = wideMultipliers(Fold128), by64 = wideMultipliers(Fold64), by32 = wideMultipliers(Fold32);
  x4 = _mm256_xor_si256(x4, wideFold(x0, by128));
  x5 = _mm256_xor_si256(x5, wideFold(x1, by128));
  x6 = _mm256_xor_si256(x6, wideFold(x2, by128));
  x7 = _mm256_xor_si256(x7, wideFold(x3, by128));
  x6 = _mm256_xor_si256(x6, wideFold(x4, by64));
  x7 = _mm256_xor_si256(x7, wideFold(x5, by64));
  x7 = _mm256_xor_si256(x7, wideFold(x6, by32));
  return reduce(
      _mm_xor_si128(_mm256_extracti128_si256(x7, 1), fold(_mm256_castsi256_si128(x7), multipliers(Fold16))));
}

// Wide folding alone, by 256 bytes, from a 32-byte aligned p.
QUOX_WIDE_FOLDING std::uint32_t wideFoldingAligned(std::uint32_t r, const unsigned char* p, std::size_t n) {
  if (n < 256) return foldingRaw(r, p, n);
  __m256i x0 = _mm256_xor_si256(load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(r))));
  __m256i x1 = load256(p + 32), x2 = load256(p + 64), x3 = load256(p + 96);
  __m256i x4 = load256(p + 128), x5 = load256(p + 160), x6 = load256(p + 192), x7 = load256(p + 224);
  p += 256;
  n -= 256;
  const __m256i by256 = wideMultipliers(Fold256);
  for (; n >= 256; p += 256, n -= 256) {
    x0 = wideFoldOnto(x0, by256, p);
    x1 = wideFoldOnto(x1, by256, p + 32);
    x2 = wideFoldOnto(x2, by256, p + 64);
    x3 = wideFoldOnto(x3, by256, p + 96);
    x4 = wideFoldOnto(x4, by256, p + 128);
    x5 = wideFoldOnto(x5, by256, p + 160);
    x6 = wideFoldOnto(x6, by256, p + 192);
    x7 = wideFoldOnto(x7, by256, p + 224);
  }
  return foldingRaw(wideReduceEight(x0, x1, x2, x3, x4, x5, x6, x7), p, n);
}

// The multiplier and the CRC32 instruction run side by side, so long inputs
// go through both at once: each stretch of Bytes is folded in its first
// part while the rest goes through the instruction on four streams, and the
// registers are joined at its end. Each of Steps steps folds FoldStep bytes
// and takes StreamStep bytes of each stream. On the processors this was
// measured on, a 128- or 256-bit product comes every other cycle and the
// instruction takes 8 bytes a cycle, but the two share part of their work:
// the wide way is fastest with twice as many bytes folded as put through
// the instruction, the narrow one with half as many.
template <std::size_t FoldStep, std::size_t StreamStep>
struct Stretch {
  static constexpr std::size_t Steps = 32;
  static constexpr std::size_t Folded = Steps * FoldStep;
  static constexpr std::size_t Stream = Steps * StreamStep;
  static constexpr std::size_t Bytes = Folded + 4 * Stream;

  // StreamStep bytes of each stream from q on.
  QUOX_FOLDING static void step(std::uint64_t& c0, std::uint64_t& c1, std::uint64_t& c2, std::uint64_t& c3,
                                const unsigned char* q) {
    for (std::size_t k = 0; k < StreamStep; k += 8) {
      c0 = _mm_crc32_u64(c0, load64(q + k));
      c1 = _mm_crc32_u64(c1, load64(q + Stream + k));
      c2 = _mm_crc32_u64(c2, load64(q + 2 * Stream + k));
      c3 = _mm_crc32_u64(c3, load64(q + 3 * Stream + k));
    }
  }

  // The registers of the folded part and of the streams, each started at
  // zero, advanced over what follows them; the register in front of the
  // stretch over all of it.
  QUOX_FOLDING static std::uint32_t join(std::uint32_t r, std::uint32_t folded, std::uint64_t c0, std::uint64_t c1,
                                         std::uint64_t c2, std::uint64_t c3) {
    constexpr std::uint64_t OverAll = advanceBy(Bytes), OverStreams = advanceBy(4 * Stream);
    constexpr std::uint64_t OverThree = advanceBy(3 * Stream), OverTwo = advanceBy(2 * Stream);
    constexpr std::uint64_t OverOne = advanceBy(Stream);
    return advanceOver(r, OverAll) ^ advanceOver(folded, OverStreams) ^
           advanceOver(static_cast<std::uint32_t>(c0), OverThree) ^
           advanceOver(static_cast<std::uint32_t>(c1), OverTwo) ^
           advanceOver(static_cast<std::uint32_t>(c2), OverOne) ^ static_cast<std::uint32_t>(c3);
  }
};

using NarrowStretch = Stretch<128, 64>;
using WideStretch = Stretch<256, 32>;

// One stretch from a 16-byte aligned p, given the register in front.
QUOX_FOLDING std::uint32_t narrowStretch(std::uint32_t r, const unsigned char* p) {
  using S = NarrowStretch;
  const unsigned char* q = p + S::Folded;
  __m128i x0 = load128(p), x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
  __m128i x4 = load128(p + 64), x5 = load128(p + 80), x6 = load128(p + 96), x7 = load128(p + 112);
  std::uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  const __m128i by128 = multipliers(Fold128);
  for (std::size_t step = 1;; ++step, q += 64) {
    S::step(c0, c1, c2, c3, q);
    if (step == S::Steps) break;
    p += 128;
    x0 = foldOnto(x0, by128, p);
    x1 = foldOnto(x1, by128, p + 16);
    x2 = foldOnto(x2, by128, p + 32);
    x3 = foldOnto(x3, by128, p + 48);
    x4 = foldOnto(x4, by128, p + 64);
    x5 = foldOnto(x5, by128, p + 80);
    x6 = foldOnto(x6, by128, p + 96);
    x7 = foldOnto(x7, by128, p + 112);
  }
  return S::join(r, reduceEight(x0, x1, x2, x3, x4, x5, x6, x7), c0, c1, c2, c3);
}

// One stretch from a 32-byte aligned p, given the register in front.
QUOX_WIDE_FOLDING std::uint32_t wideStretch(std::uint32_t r, const unsigned char* p) {
  using S = WideStretch;
  const unsigned char* q = p + S::Folded;
  __m256i x0 = load256(p), x1 = load256(p + 32), x2 = load256(p + 64), x3 = load256(p + 96);
  __m256i x4 = load256(p + 128), x5 = load256(p + 160), x6 = load256(p + 192), x7 = load256(p + 224);
  std::uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  const __m256i by256 = wideMultipliers(Fold256);
  for (std::size_t step = 1;; ++step, q += 32) {
    S::step(c0, c1, c2, c3, q);
    if (step == S::Steps) break;
    p += 256;
    x0 = wideFoldOnto(x0, by256, p);
    x1 = wideFoldOnto(x1, by256, p + 32);
    x2 = wideFoldOnto(x2, by256, p + 64);
    x3 = wideFoldOnto(x3, by256, p + 96);
    x4 = wideFoldOnto(x4, by256, p + 128);
    x5 = wideFoldOnto(x5, by256, p + 160);
    x6 = wideFoldOnto(x6, by256, p + 192);
    x7 = wideFoldOnto(x7, by256, p + 224);
  }
  return S::join(r, wideReduceEight(x0, x1, x2, x3, x4, x5, x6, x7), c0, c1, c2, c3);
}

QUOX_FOLDING std::uint32_t narrowRaw(std::uint32_t r, const unsigned char* p, std::size_t n) {
  if (n < NarrowStretch::Bytes + 16) return foldingRaw(r, p, n);
  const std::size_t lead = (16 - (reinterpret_cast<std::uintptr_t>(p) & 15)) & 15;
  r = hardwareRaw(r, p, lead);
  p += lead;
  n -= lead;
  for (; n >= NarrowStretch::Bytes; p += NarrowStretch::Bytes, n -= NarrowStretch::Bytes) r = narrowStretch(r, p);
  return foldingRaw(r, p, n);
}

QUOX_WIDE_FOLDING std::uint32_t wideRaw(std::uint32_t r, const unsigned char* p, std::size_t n) {
  if (n < WideFoldingMinimum) return foldingRaw(r, p, n);
  const std::size_t lead = (32 - (reinterpret_cast<std::uintptr_t>(p) & 31)) & 31;
  r = hardwareRaw(r, p, lead);
  p += lead;
  n -= lead;
  for (; n >= WideStretch::Bytes; p += WideStretch::Bytes, n -= WideStretch::Bytes) r = wideStretch(r, p);
  return wideFoldingAligned(r, p, n);
}

#undef QUOX_FOLDING
#undef QUOX_WIDE_FOLDING

#endif

}  // namespace

bool crc32cAvailable(Crc32cWay way) {
#if defined(__x86_64__)
  // The program's constructors may not have run yet when the first caller
  // is one of them.
  __builtin_cpu_init();
  switch (way) {
    case Crc32cWay::Portable: return true;
    case Crc32cWay::Instruction: return __builtin_cpu_supports("sse4.2");
    case Crc32cWay::Folding: return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul");
    case Crc32cWay::WideFolding:
      // The processor's report of AVX2 includes the system's saving of the
      // 256-bit registers.
      return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
             __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
  }
  return false;
#else
  return way == Crc32cWay::Portable;
#endif
}

std::uint32_t crc32cWith(Crc32cWay way, std::uint32_t crc, const void* data, std::size_t size) {
  QUOX_ASSERT(crc32cAvailable(way));
  const auto* p = static_cast<const unsigned char*>(data);
  switch (way) {
#if defined(__x86_64__)
    case Crc32cWay::Instruction: return ~hardwareRaw(~crc, p, size);
    case Crc32cWay::Folding: return ~narrowRaw(~crc, p, size);
    case Crc32cWay::WideFolding: return ~wideRaw(~crc, p, size);
#endif
    default: return ~portableRaw(~crc, p, size);
  }
}

namespace {

using Raw = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

Raw fastestRaw() {
#if defined(__x86_64__)
  if (crc32cAvailable(Crc32cWay::WideFolding)) return wideRaw;
  if (crc32cAvailable(Crc32cWay::Folding)) return narrowRaw;
  if (crc32cAvailable(Crc32cWay::Instruction)) return hardwareRaw;
#endif
  return portableRaw;
}

}  // namespace

std::uint32_t extendCrc32c(std::uint32_t crc, const void* data, std::size_t size) {
  static const Raw raw = fastestRaw();
  return ~raw(~crc, static_cast<const unsigned char*>(data), size);
}

std::uint32_t combineCrc32c(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
  // The preset and the inversion cancel out: what the second part does to
  // the value of the first is a multiplication by x to the power of its bits.
  return multiplyMod(xPowerMod(8 * secondSize), first) ^ second;
}

}  // namespace container
