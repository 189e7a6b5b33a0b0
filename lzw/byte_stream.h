// Where the codec's cores take their bytes from and where they put them:
// two small interfaces, and their versions in memory. The cores know
// nothing else of their input and output; the file wrappers
// (codec_files.h) put files behind these interfaces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace lzw {

// The input, piece by piece.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Sets `piece` to the next bytes of the input, which stay valid until the
  // next call: empty at the end of the input. False when the input cannot be
  // read; the codec then stops at once.
  virtual bool next(std::span<const std::uint8_t>& piece) = 0;
};

// The output, piece by piece.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` (never empty). False when they cannot be stored;
  // the codec then stops at once.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// Bytes in memory as the input, in pieces of at most `pieceLength` bytes
// (all at once by default).
class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes,
                      std::size_t pieceLength = std::numeric_limits<std::size_t>::max())
      : rest_(bytes), pieceLength_(std::max<std::size_t>(pieceLength, 1)) {}
  bool next(std::span<const std::uint8_t>& piece) override {
    piece = rest_.first(std::min(rest_.size(), pieceLength_));
    rest_ = rest_.subspan(piece.size());
    return true;
  }

 private:
  std::span<const std::uint8_t> rest_;
  std::size_t pieceLength_;
};

// Collects the output in memory.
class VectorSink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Counts the output and keeps none of it.
class CountingSink final : public ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    count_ += bytes.size();
    return true;
  }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
};

}  // namespace lzw
