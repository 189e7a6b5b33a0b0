#include "quox/block_copy.h"
#include "platform/assert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "container/cipher.h"
#include "container/crc32c.h"
#include "platform/dos_error.h"
#include "platform/exit_hooks.h"
#include "platform/process.h"

namespace quox {

std::size_t readBlock(DataBlock& block, platform::File& from) { return from.read(block.data(), block.size()); }

void writeBlock(const DataBlock& block, std::size_t count, platform::File& to) {
  to.write(block.data(), count);  // a short write throws
}

void copyBlocks(DataBlock& block, platform::File& from, platform::File& to, console::Console& console) {
  std::size_t count = 0;
  do {
    count = readBlock(block, from);
    writeBlock(block, count, to);
    console.advanceProgress(count);
  } while (count != 0);
}

namespace {

// A rewrite of this size or more is shared among RewriteThreads threads,
// each rewriting its own stretch of the file through its own share of the
// data block: a rewrite moves the file through the page cache twice, and
// one thread copies no faster than a fraction of what the memory can take.
constexpr std::uint64_t SharedRewrite = std::uint64_t{4} << 20;
constexpr unsigned RewriteThreads = 4;
// Every stretch but the last is a whole number of its blocks.
constexpr std::size_t StretchBlock = container::DataBlockSize / RewriteThreads;

// One stretch of a rewrite: the bytes of the file from `begin` to `end`,
// which go back from `begin` on behind the bytes in `carry`, as many as the
// prefix. Those are the prefix for the first stretch, and for the others
// the last bytes of the stretch before, taken before any was overwritten;
// at the end it holds the stretch's own last bytes, which belong after it.
struct Stretch {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;          // the last stretch's: the file's end, wherever it is
  std::span<std::uint8_t> block;  // its share of the data block
  std::vector<std::uint8_t> carry;
  std::uint32_t keyIndex = 0;  // the key index before its next byte, after its last at the end
  std::uint32_t check = 0;     // the CRC-32C of its bytes as they stand in an encoded file
  std::exception_ptr failure;
};

// What the threads of a rewrite share: the bytes they have done, and
// whether they should stop early.
struct RewriteProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> failed{false};
};

// Writes at `at` what the block `bytes`, just read from there, makes room
// for: the carry, then the block but for its last bytes, which become the
// new carry.
void writeShifted(platform::File& file, std::uint64_t at, std::span<std::uint8_t> bytes,
                  std::vector<std::uint8_t>& carry) {
  const std::size_t shift = carry.size();
  const std::size_t count = bytes.size();
  if (shift == 0) {
    file.writeAt(at, bytes.data(), count);
  } else if (count >= shift) {
    file.writeAt(at, carry.data(), shift);
    file.writeAt(at + shift, bytes.data(), count - shift);
    std::memcpy(carry.data(), bytes.data() + count - shift, shift);
  } else {
    file.writeAt(at, carry.data(), count);
    std::memmove(carry.data(), carry.data() + count, shift - count);
    std::memcpy(carry.data() + shift - count, bytes.data(), count);
  }
}

// Ciphers `bytes` the way the rewrite does from key index `keyIndex`, which
// moves on past them.
void cipherAt(const container::CodingState& coding, Cipher way, std::uint32_t& keyIndex,
              std::span<std::uint8_t> bytes) {
  if (way == Cipher::Encipher) keyIndex = container::encipherAt(coding, keyIndex, bytes);
  if (way == Cipher::Decipher) keyIndex = container::decipherAt(coding, keyIndex, bytes);
}

// Rewrites one stretch, block by block, telling `advance` of each.
template <typename Advance>
void rewriteStretch(const container::CodingState& coding, Cipher way, platform::File& file, Stretch& stretch,
                    const RewriteProgress& progress, Advance advance) {
  const bool last = stretch.end == std::numeric_limits<std::uint64_t>::max();
  std::uint64_t at = stretch.begin;  // where the next block is read, and the carry written
  while (at < stretch.end && !progress.failed.load(std::memory_order_relaxed)) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(stretch.block.size(), stretch.end - at));
    const std::size_t count = file.readAt(at, stretch.block.data(), wanted);
    if (count < wanted && !last)  // the file shrank under the rewrite
      throw platform::DosError(platform::dos::ReadPastEnd, platform::site::Read, file.shownName());
    const std::span<std::uint8_t> bytes = stretch.block.first(count);
    if (way == Cipher::Encipher) stretch.keyIndex = container::encipherAt(coding, stretch.keyIndex, bytes);
    if (way != Cipher::None) stretch.check = container::extendCrc32c(stretch.check, bytes.data(), bytes.size());
    if (way == Cipher::Decipher) stretch.keyIndex = container::decipherAt(coding, stretch.keyIndex, bytes);
    // Invariant: everything before at + count has been read, so the output
    // from `at` on, the carry and then the block, may go as far as there.
    writeShifted(file, at, bytes, stretch.carry);
    at += count;
    advance(count);
    if (count < wanted) break;
  }
  if (last) stretch.end = at;
}

// The stretches of a rewrite of `file` behind `prefix` by `threads`
// threads, the first checked on from `start`.
std::vector<Stretch> planStretches(container::CodingState& coding, Cipher way, const platform::File& file,
                                   std::span<const std::uint8_t> prefix, unsigned threads, std::uint32_t start) {
  const std::uint64_t size = file.size();
  const std::size_t shift = prefix.size();
  const std::size_t share = container::DataBlockSize / threads;
  // The key index n bytes into the file; none without a cipher.
  const auto indexAt = [&coding, way](std::uint64_t n) {
    if (way == Cipher::None) return std::uint32_t{0};
    return static_cast<std::uint32_t>((coding.keyIndex + n) % static_cast<std::uint64_t>(coding.keyDepth));
  };
  std::vector<Stretch> stretches(threads);
  stretches[0].carry.assign(prefix.begin(), prefix.end());
  stretches[0].check = start;
  for (unsigned k = 0; k < threads; ++k) {
    Stretch& s = stretches[k];
    s.begin = size * k / threads / StretchBlock * StretchBlock;
    s.block = std::span(coding.dataBlock).subspan(k * share, share);
    s.keyIndex = indexAt(s.begin);
    if (k == 0) continue;
    // The bytes before the stretch, which the stretch before overwrites
    // with its own: read now, ciphered as they will be written.
    QUOX_ASSERT(s.begin >= shift);
    stretches[k - 1].end = s.begin;
    s.carry.resize(shift);
    if (file.readAt(s.begin - shift, s.carry.data(), shift) != shift)
      throw platform::DosError(platform::dos::ReadPastEnd, platform::site::Read, file.shownName());
    std::uint32_t index = indexAt(s.begin - shift);
    cipherAt(coding, way, index, s.carry);
  }
  stretches.back().end = std::numeric_limits<std::uint64_t>::max();
  return stretches;
}

// Rewrites the stretches at the same time, one thread each, telling
// `console` of the bytes done while it waits for them. A stretch for which
// no thread can be started is rewritten by this one meanwhile. Throws the
// first stretch's failure once all have ended.
void rewriteTogether(const container::CodingState& coding, Cipher way, platform::File& file,
                     std::vector<Stretch>& stretches, console::Console& console) {
  RewriteProgress progress;
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = stretches.size();
  const auto rewrite = [&](Stretch& s) {
    try {
      rewriteStretch(coding, way, file, s, progress, [&progress](std::size_t count) {
        progress.done.fetch_add(count, std::memory_order_relaxed);
      });
    } catch (...) {
      s.failure = std::current_exception();
      progress.failed.store(true);
    }
    const std::lock_guard lock(mutex);
    --running;
    finished.notify_one();
  };
  {
    std::vector<std::jthread> helpers;
    std::vector<Stretch*> unstarted;
    {
      // The helpers take no signal: a signal for the process goes to this
      // thread, which reports the progress while it waits.
      const platform::EverySignalBlocked noSignals;
      for (Stretch& s : stretches) {
        try {
          helpers.emplace_back([&rewrite, &s] { rewrite(s); });
        } catch (const std::system_error&) {  // no more threads for this user or system
          unstarted.push_back(&s);
        }
      }
    }
    for (Stretch* s : unstarted) rewrite(*s);
    std::uint64_t shown = 0;
    std::unique_lock lock(mutex);
    for (bool done = false; !done;) {
      done = finished.wait_for(lock, std::chrono::milliseconds(50), [&running] { return running == 0; });
      const std::uint64_t now = progress.done.load(std::memory_order_relaxed);
      console.advanceProgress(now - shown);
      shown = now;
    }
  }
  for (const Stretch& s : stretches)
    if (s.failure) std::rethrow_exception(s.failure);
}

}  // namespace

std::uint32_t rewriteInPlace(container::CodingState& coding, Cipher way, platform::File& file,
                             std::span<const std::uint8_t> prefix, console::Console& console,
                             std::uint32_t start) {
  QUOX_ASSERT(prefix.size() <= coding.dataBlock.size());
  const unsigned threads = file.size() >= SharedRewrite ? RewriteThreads : 1;
  std::vector<Stretch> stretches = planStretches(coding, way, file, prefix, threads, start);
  if (threads == 1) {
    const RewriteProgress progress;
    rewriteStretch(coding, way, file, stretches[0], progress,
                   [&console](std::size_t count) { console.advanceProgress(count); });
  } else {
    rewriteTogether(coding, way, file, stretches, console);
  }

  std::uint32_t check = stretches[0].check;
  for (unsigned k = 1; k < threads && way != Cipher::None; ++k)
    check = container::combineCrc32c(check, stretches[k].check, stretches[k].end - stretches[k].begin);
  const std::uint64_t end = stretches.back().end;
  if (way != Cipher::None) coding.keyIndex = stretches.back().keyIndex;
  if (!prefix.empty()) file.writeAt(end, stretches.back().carry.data(), prefix.size());
  for (Stretch& s : stretches) platform::wipeMemory(s.carry.data(), s.carry.size());  // the header, for the first
  return check;
}

}  // namespace quox
