#include "container/crc32c.h"
#include "platform/assert.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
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

#endif

}  // namespace

std::uint32_t crc32cPortable(std::uint32_t crc, const void* data, std::size_t size) {
  return ~portableRaw(~crc, static_cast<const unsigned char*>(data), size);
}

bool crc32cHardwareAvailable() {
#if defined(__x86_64__)
  // The program's constructors may not have run yet when the first caller
  // is one of them.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2");
#else
  return false;
#endif
}

std::uint32_t crc32cHardware(std::uint32_t crc, const void* data, std::size_t size) {
#if defined(__x86_64__)
  QUOX_ASSERT(crc32cHardwareAvailable());
  return ~hardwareRaw(~crc, static_cast<const unsigned char*>(data), size);
#else
  return crc32cPortable(crc, data, size);
#endif
}

std::uint32_t extendCrc32c(std::uint32_t crc, const void* data, std::size_t size) {
  static const bool hardware = crc32cHardwareAvailable();
  return hardware ? crc32cHardware(crc, data, size) : crc32cPortable(crc, data, size);
}

}  // namespace container
