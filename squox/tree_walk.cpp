#include "squox/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "container/header.h"
#include "platform/batch_file_reader.h"
#include "platform/descriptor.h"
#include "squox/signature.h"

namespace squox {

namespace {

using platform::Descriptor;

// Room for a few hundred entries per read of a directory.
constexpr std::size_t EntryBufferSize = 32768;
constexpr int DirectoryOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: a FIFO or device that took a file's name since the directory
// was read must not hold the walk.
constexpr int FileOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// A path below the root is opened in pieces of at most this many bytes,
// well inside the kernel's limit for one path (PATH_MAX, 4096).
constexpr std::size_t PathPiece = 3072;
// Descriptors kept free for the rest of the program when the helpers are
// counted against the open-file limit; each helper holds three: its ring, a
// directory and a file.
constexpr rlim_t ReservedDescriptors = 64;
constexpr rlim_t DescriptorsPerHelper = 3;

bool isDotName(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool outOfDescriptors(int err) { return err == EMFILE || err == ENFILE; }

// Retries `open` while it is interrupted, and for a while when the process
// or the system has run out of descriptors (another thread may be about to
// close one). Returns the descriptor or -1.
template <typename Open>
int openRetrying(Open open) {
  for (int tries = 0;; ++tries) {
    const int fd = open();
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (!outOfDescriptors(errno) || tries == 100) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// What the walk makes of an entry whose type the directory read gave as
// `type`: a directory, a file, or nothing (devices, FIFOs, sockets, links to
// anything but a regular file). Only links and file systems that leave the
// type open cost a stat.
std::optional<bool> isDirectoryEntry(int directoryFd, const char* name, unsigned char type) {
  struct stat st {};
  switch (type) {
    case DT_DIR: return true;
    case DT_REG: return false;
    case DT_LNK: break;
    case DT_UNKNOWN:
      if (::fstatat(directoryFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      if (S_ISDIR(st.st_mode)) return true;
      if (S_ISREG(st.st_mode)) return false;
      if (!S_ISLNK(st.st_mode)) return std::nullopt;
      break;
    default: return std::nullopt;
  }
  // A link counts as the regular file it names; a link to a directory is
  // not followed, so it is not reported at all.
  if (::fstatat(directoryFd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return false;
}

// Reads up to `count` bytes from the start of `fd`; returns the number
// read, or nothing on an error.
std::optional<std::size_t> readStart(int fd, std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Scratch room of one thread of the walk.
struct Scratch {
  std::unique_ptr<char[]> entries = std::make_unique<char[]>(EntryBufferSize);
  std::vector<std::uint8_t> header = std::vector<std::uint8_t>(HeaderProbeLength);
  // The files of a directory read are opened and read many at once through
  // the kernel's rings: on a cold cache that keeps the disk busy with many
  // reads at a time (measured in bench/squox). None where the kernel has no
  // rings.
  std::unique_ptr<platform::BatchFileReader> reader = platform::BatchFileReader::create();
  // The entries of one directory read, and the first bytes of its files.
  struct Entry {
    const char* name;  // in `entries`
    bool directory;
    int result;  // files: bytes read, or -errno
    std::array<std::uint8_t, SignatureProbeLength> bytes;
  };
  std::vector<Entry> taken;
  std::vector<platform::FileStartRequest> requests;
};

// Reads the first bytes of file `name` of directory `directoryFd`, up to
// `count`; returns the number read, or -errno.
int readFileStart(int directoryFd, const char* name, std::uint8_t* bytes, std::size_t count) {
  const Descriptor file(openRetrying([&] { return ::openat(directoryFd, name, FileOpenFlags); }));
  if (file.get() < 0) return -errno;
  const auto got = readStart(file.get(), bytes, count);
  return got ? static_cast<int>(*got) : -EIO;
}

// Reads the first bytes of the files among `scratch.taken`, many at once
// through the rings where the kernel has them, else one after another.
void readFileStarts(int directoryFd, Scratch& scratch) {
  if (scratch.reader) {
    auto& requests = scratch.requests;
    for (std::size_t from = 0; from < scratch.taken.size();) {
      requests.clear();
      std::size_t to = from;
      for (; to < scratch.taken.size() && requests.size() < platform::BatchFileReader::BatchSize; ++to) {
        auto& entry = scratch.taken[to];
        if (!entry.directory)
          requests.push_back({entry.name, entry.bytes.data(), static_cast<std::uint32_t>(entry.bytes.size()), 0});
      }
      if (!scratch.reader->readStarts(directoryFd, requests)) {
        scratch.reader.reset();  // the rings failed as a whole: read file by file from now on
        break;
      }
      std::size_t k = 0;
      for (std::size_t i = from; i < to; ++i) {
        if (!scratch.taken[i].directory) scratch.taken[i].result = requests[k++].result;
      }
      from = to;
    }
    if (scratch.reader) return;
  }
  for (auto& entry : scratch.taken) {
    if (!entry.directory)
      entry.result = readFileStart(directoryFd, entry.name, entry.bytes.data(), entry.bytes.size());
  }
}

// True when the file of `entry`, read as far as `entry.result`, starts as
// an encoded file does. A file that could not be opened or read is none.
bool isHit(int directoryFd, const Scratch::Entry& entry, Scratch& scratch) {
  if (entry.result < 0) return false;
  const std::span<const std::uint8_t> probe(entry.bytes.data(), static_cast<std::size_t>(entry.result));
  switch (judgeStart(probe)) {
    case StartVerdict::NotEncoded: return false;
    case StartVerdict::Encoded: return true;
    case StartVerdict::ReadHeader: break;
  }
  const int got = readFileStart(directoryFd, entry.name, scratch.header.data(), scratch.header.size());
  return got >= 0 && container::isWrittenHeaderStart(
                         std::span<const std::uint8_t>(scratch.header.data(), static_cast<std::size_t>(got)));
}

// What a directory's descendants know of it: whether the walk passed it by,
// and which directory it is, so that one reached again through a bind mount
// of itself is known below it.
struct Ancestry {
  std::uint64_t inode = 0;
  std::shared_ptr<Ancestry> parent;
  std::atomic<bool> passedBy{false};
};

// A path as /proc/self/mountinfo writes it, its escapes (\040 for a blank
// and the like) undone.
std::string unescapedMountPath(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      path += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

// False only when no file system of device `device` is mounted below the
// directory `root` (one such mount is a bind mount, which can show a
// directory twice); true when it cannot be told.
bool mountsBelowOnDevice(const std::string& root, std::uint64_t device) {
  char* real = ::realpath(root.c_str(), nullptr);
  if (real == nullptr) return true;
  std::string top = real;
  std::free(real);
  if (top.back() != '/') top += '/';
  const Descriptor file(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return true;
  std::string table;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;
    if (n == 0) break;
    table.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string wanted =
      std::to_string(major(static_cast<dev_t>(device))) + ":" + std::to_string(minor(static_cast<dev_t>(device)));
  for (std::size_t start = 0; start < table.size();) {
    std::size_t end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    // mount id, parent id, major:minor, root within the file system, mount point, ...
    std::string_view fields[5];
    std::size_t at = start;
    for (auto& field : fields) {
      while (at < end && table[at] == ' ') ++at;
      const std::size_t stop = std::min(table.find(' ', at), end);
      if (at >= end) return true;
      field = std::string_view(table).substr(at, stop - at);
      at = stop;
    }
    start = end + 1;
    if (fields[2] != wanted) continue;
    const std::string path = unescapedMountPath(fields[4]) + '/';
    if (path.size() > top.size() && path.compare(0, top.size(), top) == 0) return true;
  }
  return false;
}

bool passedBy(const Ancestry* ancestry) {
  for (; ancestry != nullptr; ancestry = ancestry->parent.get()) {
    if (ancestry->passedBy.load(std::memory_order_relaxed)) return true;
  }
  return false;
}

bool isAncestor(const Ancestry* ancestry, std::uint64_t inode) {
  for (; ancestry != nullptr; ancestry = ancestry->parent.get()) {
    if (ancestry->inode == inode) return true;
  }
  return false;
}

// One directory of the tree: where it is, and once it has been read, its
// entries that matter to the walk.
struct Node {
  enum class State { Queued, Working, Done };

  explicit Node(std::atomic<std::size_t>& aheadCount) : ahead(aheadCount) {}
  ~Node() {
    if (counted) ahead.fetch_sub(1);
  }
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string path;                  // host path, ending with '/'
  std::vector<std::uint32_t> order;  // the walk's order: subdirectory indexes from the root down
  std::shared_ptr<Ancestry> parent;  // of the directory it lies in; none for the root
  std::atomic<std::size_t>& ahead;

  // Under the walk's lock.
  State state = State::Queued;
  bool counted = false;  // read by a helper and not yet taken: one of the directories ahead

  // Written by the thread that reads the directory, read once it is done.
  struct Item {
    std::string name;
    std::shared_ptr<Node> child;    // a subdirectory; none for a hit
    std::uint64_t filesBefore = 0;  // files passed since the item before, hits not counted
  };
  // Set when the directory was read: opened on the root's file system, and
  // not one of its own ancestors.
  std::shared_ptr<Ancestry> ancestry;
  std::vector<Item> items;
  std::uint64_t filesAfter = 0;
  std::exception_ptr failure;
};

struct LaterInWalk {
  bool operator()(const std::shared_ptr<Node>& a, const std::shared_ptr<Node>& b) const {
    return a->order > b->order;
  }
};

}  // namespace

struct TreeWalk::Shared {
  std::atomic<std::size_t> ahead{0};  // first, so that it outlives every node
  std::string root;
  Descriptor rootFd;
  std::uint64_t rootDevice = 0;
  bool rootReadable = false;
  std::atomic<bool> noOpenat2{false};  // the kernel lacks it: open one name at a time

  std::mutex lock;
  std::condition_variable work;      // helpers wait here for a directory to read
  std::condition_variable finished;  // the walk waits here for a directory being read
  std::priority_queue<std::shared_ptr<Node>, std::vector<std::shared_ptr<Node>>, LaterInWalk> queue;
  std::size_t working = 0;
  std::atomic<bool> stopping{false};
  bool withHelpers = false;  // set before any helper starts: whether directories are queued for them
  std::vector<std::thread> helpers;

  // The walk's own thread.
  struct Frame {
    std::shared_ptr<Node> node;
    std::size_t item = 0;
    bool filesReported = false;  // the files before the item (or after the last) are reported
  };
  std::vector<Frame> stack;
  // Inodes of the directories entered, all on rootDevice; kept only when a
  // bind mount below the root can show one twice.
  bool remembers = true;
  std::unordered_set<std::uint64_t> walked;
  Scratch scratch;

  int openStep(int base, const std::string& relative);
  int openBelowRoot(std::string_view relative);
  void read(Node& node, Scratch& buffers);
  void help();
  void take(Node& node);
};

// Opens directory `relative` below `base`, never through a link nor above
// `base`. Returns the descriptor or -1.
int TreeWalk::Shared::openStep(int base, const std::string& relative) {
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = DirectoryOpenFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const int fd = openRetrying(
        [&] { return static_cast<int>(::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how)); });
    if (fd >= 0 || errno != ENOSYS) return fd;
    noOpenat2.store(true, std::memory_order_relaxed);
  }
  Descriptor current;
  std::size_t at = 0;
  while (at < relative.size()) {
    std::size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(at, end - at);
    const int from = current.get() >= 0 ? current.get() : base;
    const int fd = openRetrying([&] { return ::openat(from, name.c_str(), DirectoryOpenFlags); });
    if (fd < 0) return -1;
    current.reset(fd);
    at = end + 1;
  }
  return current.release();
}

// Opens directory `relative` (no '/' at either end) below the root, in
// pieces when the path is longer than the kernel takes in one.
int TreeWalk::Shared::openBelowRoot(std::string_view relative) {
  Descriptor current;
  std::size_t at = 0;
  while (at < relative.size()) {
    std::size_t end = relative.size();
    if (end - at > PathPiece) {
      end = relative.rfind('/', at + PathPiece);
      if (end == std::string_view::npos || end <= at) return -1;
    }
    const int from = current.get() >= 0 ? current.get() : rootFd.get();
    const int fd = openStep(from, std::string(relative.substr(at, end - at)));
    if (fd < 0) return -1;
    current.reset(fd);
    at = end + 1;
  }
  return current.release();
}

// Reads directory `node`: opens it, takes its entries in the order the
// file system returns them and tests its files. The subdirectories met are
// queued for the helpers at once, a directory read at a time.
void TreeWalk::Shared::read(Node& node, Scratch& buffers) {
  Descriptor own;
  int fd = rootFd.get();
  if (!node.order.empty()) {
    std::string_view relative(node.path);
    relative.remove_prefix(root.size());
    relative.remove_suffix(1);
    own.reset(openBelowRoot(relative));
    fd = own.get();
  }
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != rootDevice) return;
  const auto inode = static_cast<std::uint64_t>(st.st_ino);
  // A bind mount of a directory inside itself: the walk never enters it, so
  // nothing below it is read.
  if (isAncestor(node.parent.get(), inode)) return;
  node.ancestry = std::make_shared<Ancestry>();
  node.ancestry->inode = inode;
  node.ancestry->parent = node.parent;

  std::uint32_t subdirectories = 0;
  std::uint64_t files = 0;
  std::vector<std::shared_ptr<Node>> met;
  for (;;) {
    if (stopping.load(std::memory_order_relaxed)) break;
    const ssize_t n = ::getdents64(fd, buffers.entries.get(), EntryBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffers.taken.clear();
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const auto* raw = reinterpret_cast<const struct dirent64*>(buffers.entries.get() + at);
      at += raw->d_reclen;
      if (isDotName(raw->d_name)) continue;
      const std::optional<bool> directory = isDirectoryEntry(fd, raw->d_name, raw->d_type);
      if (directory) buffers.taken.push_back({raw->d_name, *directory, -1, {}});
    }
    readFileStarts(fd, buffers);
    for (const auto& entry : buffers.taken) {
      if (!entry.directory) {
        if (!isHit(fd, entry, buffers)) {
          ++files;
          continue;
        }
        node.items.push_back({entry.name, nullptr, files});
        files = 0;
        continue;
      }
      auto child = std::make_shared<Node>(ahead);
      child->path = node.path + entry.name + '/';
      child->order = node.order;
      child->order.push_back(subdirectories++);
      child->parent = node.ancestry;
      node.items.push_back({entry.name, child, files});
      files = 0;
      if (withHelpers) met.push_back(std::move(child));
    }
    if (!met.empty()) {
      {
        const std::lock_guard<std::mutex> hold(lock);
        for (auto& child : met) queue.push(std::move(child));
      }
      if (met.size() == 1) work.notify_one();
      else work.notify_all();
      met.clear();
    }
  }
  node.filesAfter = files;
}

// A helper: reads the queued directory that comes first in the walk, as long
// as the walk is not too far behind.
void TreeWalk::Shared::help() {
  Scratch mine;
  for (;;) {
    std::shared_ptr<Node> node;
    {
      std::unique_lock<std::mutex> hold(lock);
      work.wait(hold, [this] {
        return stopping.load() || (!queue.empty() && ahead.load() + working < MaxDirectoriesAhead);
      });
      if (stopping.load()) return;
      node = queue.top();
      queue.pop();
      if (node->state != Node::State::Queued || passedBy(node->parent.get())) continue;
      node->state = Node::State::Working;
      ++working;
    }
    try {
      read(*node, mine);
    } catch (...) {
      node->failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      --working;
      node->state = Node::State::Done;
      node->counted = true;
      ahead.fetch_add(1);
    }
    finished.notify_one();  // only the walk's thread waits there
  }
}

// Makes sure that `node` has been read: reads it on the walk's thread when
// no helper has started on it, else waits for the helper.
void TreeWalk::Shared::take(Node& node) {
  {
    std::unique_lock<std::mutex> hold(lock);
    if (node.state == Node::State::Queued) {
      node.state = Node::State::Working;
      hold.unlock();
      read(node, scratch);
      hold.lock();
      node.state = Node::State::Done;
      return;
    }
    finished.wait(hold, [&node] { return node.state == Node::State::Done; });
    if (node.counted) {
      node.counted = false;
      ahead.fetch_sub(1);
    }
  }
  work.notify_one();  // one directory less ahead: room for one more
  if (node.failure) std::rethrow_exception(node.failure);
}

unsigned walkThreads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  unsigned cores = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus))
                                                                   : std::thread::hardware_concurrency();
  if (cores <= 1) return 0;
  unsigned threads = std::min(cores, MaxWalkThreads);
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const rlim_t room =
        limit.rlim_cur > ReservedDescriptors ? (limit.rlim_cur - ReservedDescriptors) / DescriptorsPerHelper : 0;
    threads = static_cast<unsigned>(std::min<rlim_t>(threads, room));
  }
  return threads;
}

TreeWalk::TreeWalk(const std::string& root, unsigned threads) : shared_(std::make_unique<Shared>()) {
  Shared& s = *shared_;
  s.root = root;
  if (s.root.empty() || s.root.back() != '/') s.root += '/';
  s.rootFd.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (s.rootFd.get() < 0 || ::fstat(s.rootFd.get(), &st) != 0) return;
  s.rootDevice = static_cast<std::uint64_t>(st.st_dev);
  // A directory that opens may still refuse its entries.
  char probe[1024];
  if (::getdents64(s.rootFd.get(), probe, sizeof probe) < 0 || ::lseek(s.rootFd.get(), 0, SEEK_SET) != 0) return;
  s.rootReadable = true;
  s.remembers = mountsBelowOnDevice(root, s.rootDevice);
  if (s.remembers) s.walked.insert(static_cast<std::uint64_t>(st.st_ino));
  s.withHelpers = threads > 0;
  try {
    for (unsigned k = 0; k < threads; ++k) s.helpers.emplace_back([&s] { s.help(); });
    auto node = std::make_shared<Node>(s.ahead);
    node->path = s.root;
    s.stack.push_back({node});
    s.take(*node);
  } catch (...) {
    stop();
    throw;
  }
}

TreeWalk::~TreeWalk() { stop(); }

void TreeWalk::stop() {
  Shared& s = *shared_;
  s.stopping.store(true);
  {
    const std::lock_guard<std::mutex> hold(s.lock);  // no helper between its test and its wait
  }
  s.work.notify_all();
  for (auto& helper : s.helpers) helper.join();
  // The nodes count themselves out of `ahead` as they go: before it does.
  s.stack.clear();
  while (!s.queue.empty()) s.queue.pop();
}

bool TreeWalk::rootReadable() const { return shared_->rootReadable; }

const std::string& TreeWalk::path() const {
  const Shared& s = *shared_;
  return s.stack.empty() ? s.root : s.stack.back().node->path;
}

bool TreeWalk::next(WalkStep& step) {
  Shared& s = *shared_;
  while (!s.stack.empty()) {
    Shared::Frame& frame = s.stack.back();
    Node& node = *frame.node;
    if (frame.item == node.items.size()) {
      if (!frame.filesReported && node.filesAfter > 0) {
        frame.filesReported = true;
        step = {WalkStep::Kind::Files, {}, node.filesAfter};
        return true;
      }
      s.stack.pop_back();
      continue;
    }
    Node::Item& item = node.items[frame.item];
    if (!frame.filesReported && item.filesBefore > 0) {
      frame.filesReported = true;
      step = {WalkStep::Kind::Files, {}, item.filesBefore};
      return true;
    }
    ++frame.item;
    frame.filesReported = false;
    if (!item.child) {
      step = {WalkStep::Kind::Hit, item.name, 0};
      return true;
    }
    step = {WalkStep::Kind::Directory, item.name, 0};
    const std::shared_ptr<Node> child = std::move(item.child);
    s.take(*child);
    if (child->ancestry && (!s.remembers || s.walked.insert(child->ancestry->inode).second)) {
      s.stack.push_back({child});  // `frame` and `node` are not used after this
    } else if (child->ancestry) {
      child->ancestry->passedBy.store(true);  // walked before: what the helpers read of it is dropped
    }
    return true;
  }
  return false;
}

}  // namespace squox
