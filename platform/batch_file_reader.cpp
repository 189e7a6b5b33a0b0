#include "platform/batch_file_reader.h"

#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/descriptor.h"
#include "platform/open_beneath.h"

namespace platform {

namespace {

// Each file is a chain of three linked steps, so the ring needs room for
// three entries per file of a batch (and the completion ring, twice as
// large, for all their completions).
constexpr unsigned StepsPerFile = 3;
constexpr unsigned RingEntries = 4 * BatchFileReader::BatchSize;

// O_NONBLOCK: a FIFO or device that took a file's name since the directory
// was read must not hold the walk. (O_CLOEXEC is refused for ring slots,
// which no other program can inherit anyway.)
constexpr int OpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// What a completion belongs to: the request's index in its batch and the step.
enum Step : std::uint64_t { OpenStep = 1, ReadStep = 2, CloseStep = 3 };
std::uint64_t tag(unsigned index, Step step) { return (std::uint64_t{index} << 2) | step; }

int setupRing(unsigned entries, io_uring_params* params) {
  return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}
int enterRing(int fd, unsigned submit, unsigned minComplete) {
  return static_cast<int>(
      ::syscall(__NR_io_uring_enter, fd, submit, minComplete, IORING_ENTER_GETEVENTS, nullptr, 0));
}
int registerWithRing(int fd, unsigned opcode, const void* argument, unsigned count) {
  return static_cast<int>(::syscall(__NR_io_uring_register, fd, opcode, argument, count));
}

// The ring indices are shared with the kernel: the kernel's side is read
// with acquire, ours published with release.
// NOLINTNEXTLINE(readability-non-const-parameter): std::atomic_ref takes no const object
unsigned loadShared(unsigned* at) { return std::atomic_ref<unsigned>(*at).load(std::memory_order_acquire); }
// NOLINTNEXTLINE(readability-non-const-parameter): stored through, by std::atomic_ref
void storeShared(unsigned* at, unsigned value) {
  std::atomic_ref<unsigned>(*at).store(value, std::memory_order_release);
}

}  // namespace

struct BatchFileReader::Ring {
  int fd = -1;
  void* sqMap = MAP_FAILED;
  std::size_t sqMapSize = 0;
  void* cqMap = MAP_FAILED;
  std::size_t cqMapSize = 0;
  void* sqeMap = MAP_FAILED;
  std::size_t sqeMapSize = 0;
  io_uring_sqe* sqes = nullptr;
  unsigned* sqHead = nullptr;
  unsigned* sqTail = nullptr;
  unsigned* sqMask = nullptr;
  unsigned* sqArray = nullptr;
  unsigned* cqHead = nullptr;
  unsigned* cqTail = nullptr;
  unsigned* cqMask = nullptr;
  io_uring_cqe* cqes = nullptr;

  ~Ring() {
    if (sqeMap != MAP_FAILED) ::munmap(sqeMap, sqeMapSize);
    if (cqMap != MAP_FAILED && cqMap != sqMap) ::munmap(cqMap, cqMapSize);
    if (sqMap != MAP_FAILED) ::munmap(sqMap, sqMapSize);
    if (fd >= 0) ::close(fd);  // cancels whatever is still in flight
  }

  // Fills the next submission entry; the kernel sees it once the tail is published.
  // NOLINTNEXTLINE(readability-make-member-function-const): it fills the ring the kernel reads
  io_uring_sqe& nextEntry(unsigned& tail) {
    const unsigned slot = tail & *sqMask;
    ++tail;
    sqArray[slot] = slot;
    io_uring_sqe& entry = sqes[slot];
    std::memset(&entry, 0, sizeof entry);
    return entry;
  }
};

std::unique_ptr<BatchFileReader> BatchFileReader::create() {
  auto ring = std::make_unique<Ring>();
  io_uring_params params{};
  ring->fd = setupRing(RingEntries, &params);
  if (ring->fd < 0) return nullptr;

  ring->sqMapSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
  ring->cqMapSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
  const bool singleMap = (params.features & IORING_FEAT_SINGLE_MMAP) != 0;
  if (singleMap) ring->sqMapSize = ring->cqMapSize = std::max(ring->sqMapSize, ring->cqMapSize);
  constexpr int Protection = PROT_READ | PROT_WRITE;
  constexpr int Sharing = MAP_SHARED | MAP_POPULATE;
  ring->sqMap = ::mmap(nullptr, ring->sqMapSize, Protection, Sharing, ring->fd, IORING_OFF_SQ_RING);
  if (ring->sqMap == MAP_FAILED) return nullptr;
  ring->cqMap = singleMap ? ring->sqMap
                          : ::mmap(nullptr, ring->cqMapSize, Protection, Sharing, ring->fd, IORING_OFF_CQ_RING);
  if (ring->cqMap == MAP_FAILED) return nullptr;
  ring->sqeMapSize = params.sq_entries * sizeof(io_uring_sqe);
  ring->sqeMap = ::mmap(nullptr, ring->sqeMapSize, Protection, Sharing, ring->fd, IORING_OFF_SQES);
  if (ring->sqeMap == MAP_FAILED) return nullptr;

  auto* sq = static_cast<char*>(ring->sqMap);
  auto* cq = static_cast<char*>(ring->cqMap);
  ring->sqes = static_cast<io_uring_sqe*>(ring->sqeMap);
  ring->sqHead = reinterpret_cast<unsigned*>(sq + params.sq_off.head);
  ring->sqTail = reinterpret_cast<unsigned*>(sq + params.sq_off.tail);
  ring->sqMask = reinterpret_cast<unsigned*>(sq + params.sq_off.ring_mask);
  ring->sqArray = reinterpret_cast<unsigned*>(sq + params.sq_off.array);
  ring->cqHead = reinterpret_cast<unsigned*>(cq + params.cq_off.head);
  ring->cqTail = reinterpret_cast<unsigned*>(cq + params.cq_off.tail);
  ring->cqMask = reinterpret_cast<unsigned*>(cq + params.cq_off.ring_mask);
  ring->cqes = reinterpret_cast<io_uring_cqe*>(cq + params.cq_off.cqes);

  // One file slot per file of a batch, all empty (-1) to begin with.
  std::array<int, BatchSize> slots;
  slots.fill(-1);
  if (registerWithRing(ring->fd, IORING_REGISTER_FILES, slots.data(), BatchSize) < 0) return nullptr;

  std::unique_ptr<BatchFileReader> reader(new BatchFileReader);
  reader->ring_ = std::move(ring);

  // Kernels before opening into slots take the slot number for a bad
  // field and fail every open. Reading the root directory shows which kind
  // this is: the open and the close work, and the read says it is a directory.
  std::uint8_t byte = 0;
  FileStartRequest check{"/", &byte, 1, 0};
  if (!reader->readStarts(AT_FDCWD, std::span(&check, 1)) || check.result != -EISDIR) return nullptr;
  return reader;
}

BatchFileReader::~BatchFileReader() = default;

bool BatchFileReader::readStarts(int directoryFd, std::span<FileStartRequest> requests) {
  Ring& ring = *ring_;
  for (std::size_t first = 0; first < requests.size(); first += BatchSize) {
    const auto batch = requests.subspan(first, std::min<std::size_t>(BatchSize, requests.size() - first));
    unsigned tail = *ring.sqTail;  // only we move the tail
    for (unsigned i = 0; i < batch.size(); ++i) {
      FileStartRequest& request = batch[i];
      request.result = 0;
      // Open into slot i, read from it, close it: a failed step cancels the rest.
      io_uring_sqe& open = ring.nextEntry(tail);
      open.opcode = IORING_OP_OPENAT;
      open.flags = IOSQE_IO_LINK;
      open.fd = directoryFd;
      open.addr = reinterpret_cast<std::uint64_t>(request.name);
      open.open_flags = OpenFlags;
      open.file_index = i + 1;  // 1-based: 0 would mean an ordinary descriptor
      open.user_data = tag(i, OpenStep);

      io_uring_sqe& read = ring.nextEntry(tail);
      read.opcode = IORING_OP_READ;
      read.flags = IOSQE_FIXED_FILE | IOSQE_IO_LINK;
      read.fd = static_cast<int>(i);
      read.addr = reinterpret_cast<std::uint64_t>(request.bytes);
      read.len = request.length;
      read.off = 0;
      read.user_data = tag(i, ReadStep);

      io_uring_sqe& close = ring.nextEntry(tail);
      close.opcode = IORING_OP_CLOSE;
      close.file_index = i + 1;
      close.user_data = tag(i, CloseStep);
    }
    storeShared(ring.sqTail, tail);
    if (!submitAndWait(static_cast<unsigned>(batch.size()), batch)) return false;
  }
  return true;
}

// Submits what is queued and collects completions until every chain has
// ended. Each step of a chain completes exactly once, done or cancelled after
// a failed step, so a batch ends after three completions per file; the
// close, last of its chain, has then freed its slot for the next batch.
bool BatchFileReader::submitAndWait(unsigned chains, std::span<FileStartRequest> requests) {
  Ring& ring = *ring_;
  const unsigned expected = StepsPerFile * chains;
  unsigned completed = 0;
  while (completed < expected) {
    const unsigned queued = *ring.sqTail - loadShared(ring.sqHead);
    if (enterRing(ring.fd, queued, expected - completed) < 0 && errno != EINTR && errno != EAGAIN &&
        errno != EBUSY)
      return false;
    unsigned head = *ring.cqHead;  // only we move the head
    const unsigned tail = loadShared(ring.cqTail);
    for (; head != tail; ++head, ++completed) {
      const io_uring_cqe& done = ring.cqes[head & *ring.cqMask];
      const auto index = static_cast<unsigned>(done.user_data >> 2);
      if (index >= chains) continue;
      if ((done.user_data & 3) == OpenStep && done.res < 0) requests[index].result = done.res;
      if ((done.user_data & 3) == ReadStep && done.res != -ECANCELED) requests[index].result = done.res;
    }
    storeShared(ring.cqHead, head);
  }
  return true;
}

int readFileStart(int directoryFd, const char* name, std::uint8_t* bytes, std::uint32_t length) {
  const Descriptor file(openRetrying([&] { return ::openat(directoryFd, name, OpenFlags | O_CLOEXEC); }));
  if (file.get() < 0) return -errno;
  std::uint32_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(file.get(), bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -errno;
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return static_cast<int>(done);
}

}  // namespace platform
