#include "squox/tree_walk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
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
#include "platform/directory_reader.h"
#include "platform/exit_hooks.h"
#include "platform/file.h"
#include "platform/machine.h"
#include "platform/mount_table.h"
#include "platform/open_beneath.h"
#include "squox/signature.h"

namespace squox {

namespace {

using platform::Descriptor;
using platform::EntryType;

// Descriptors kept free for the rest of the program when the helpers are
// counted against the open-file limit; each helper holds three: its ring, a
// directory and a file.
constexpr std::uint64_t ReservedDescriptors = 64;
constexpr std::uint64_t DescriptorsPerHelper = 3;

// What the walk makes of an entry: a directory, a file, or nothing (devices,
// FIFOs, sockets, links to anything but a regular file). A link counts as
// the regular file it names; a link to a directory is not followed, so it is
// not reported at all. Only links cost a stat.
std::optional<bool> isDirectoryEntry(int directoryFd, const platform::DirectoryEntry& entry) {
  switch (entry.type) {
    case EntryType::Directory: return true;
    case EntryType::RegularFile: return false;
    case EntryType::SymbolicLink:
      if (platform::followedType(directoryFd, entry.name) == EntryType::RegularFile) return false;
      return std::nullopt;
    case EntryType::Other: return std::nullopt;
  }
  return std::nullopt;
}

// Scratch room of one thread of the walk.
struct Scratch {
  platform::DirectoryReader directory;
  std::vector<platform::DirectoryEntry> read;
  std::vector<std::uint8_t> header = std::vector<std::uint8_t>(HeaderProbeLength);
  // The files of a directory read are opened and read many at once through
  // the kernel's rings: on a cold cache that keeps the disk busy with many
  // reads at a time (measured in bench/squox). None where the kernel has no
  // rings.
  std::unique_ptr<platform::BatchFileReader> reader = platform::BatchFileReader::create();
  // The entries of one directory read, and the first bytes of its files.
  struct Entry {
    const char* name;  // in `directory`'s buffer
    bool directory;
    int result;  // files: bytes read, or -errno
    std::array<std::uint8_t, SignatureProbeLength> bytes;
  };
  std::vector<Entry> taken;
  std::vector<platform::FileStartRequest> requests;
};

// Reads the first bytes of the files among `scratch.taken`, many at once
// through the rings where the kernel has them, else one after another.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): the batch and the files read one by one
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
      entry.result = platform::readFileStart(directoryFd, entry.name, entry.bytes.data(),
                                             static_cast<std::uint32_t>(entry.bytes.size()));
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
  const int got = platform::readFileStart(directoryFd, entry.name, scratch.header.data(),
                                          static_cast<std::uint32_t>(scratch.header.size()));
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

  void read(Node& node, Scratch& buffers);
  void help();
  void take(Node& node);
};

// Reads directory `node`: opens it, takes its entries in the order the
// file system returns them and tests its files. The subdirectories met are
// queued for the helpers at once, a directory read at a time.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one directory's read, each branch a kind of entry
void TreeWalk::Shared::read(Node& node, Scratch& buffers) {
  Descriptor own;
  int fd = rootFd.get();
  if (!node.order.empty()) {
    std::string_view relative(node.path);
    relative.remove_prefix(root.size());
    relative.remove_suffix(1);
    own = platform::openDirectoryBeneath(rootFd.get(), relative);
    fd = own.get();
  }
  if (fd < 0) return;
  const std::optional<platform::FileIdentity> identity = platform::identityOf(fd);
  if (!identity || identity->device != rootDevice) return;
  // A bind mount of a directory inside itself: the walk never enters it, so
  // nothing below it is read.
  if (isAncestor(node.parent.get(), identity->inode)) return;
  node.ancestry = std::make_shared<Ancestry>();
  node.ancestry->inode = identity->inode;
  node.ancestry->parent = node.parent;

  std::uint32_t subdirectories = 0;
  std::uint64_t files = 0;
  std::vector<std::shared_ptr<Node>> met;
  for (;;) {
    if (stopping.load(std::memory_order_relaxed)) break;
    if (!buffers.directory.read(fd, buffers.read)) break;
    buffers.taken.clear();
    for (const platform::DirectoryEntry& entry : buffers.read) {
      const std::optional<bool> directory = isDirectoryEntry(fd, entry);
      if (directory) buffers.taken.push_back({entry.name, *directory, -1, {}});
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

unsigned walkThreads(unsigned cores, std::optional<unsigned> queueDepth,
                     std::optional<std::uint64_t> descriptors) {
  if (cores <= 1) return 0;
  unsigned threads = std::min(cores, CoreHelpers);
  if (queueDepth) threads = std::max(threads, (*queueDepth + RequestsPerHelper - 1) / RequestsPerHelper);
  threads = std::min({threads, 2 * cores, MaxWalkThreads});
  if (descriptors) {
    const std::uint64_t room =
        *descriptors > ReservedDescriptors ? (*descriptors - ReservedDescriptors) / DescriptorsPerHelper : 0;
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, room));
  }
  return threads;
}

unsigned walkThreads(const std::string& root) {
  const platform::FileStatus status = platform::statusOf(root);
  return walkThreads(platform::usableProcessors(),
                     status.exists ? platform::diskQueueDepth(status.device) : std::nullopt,
                     platform::descriptorLimit());
}

TreeWalk::TreeWalk(const std::string& root, unsigned threads) : shared_(std::make_unique<Shared>()) {
  Shared& s = *shared_;
  s.root = root;
  if (s.root.empty() || s.root.back() != '/') s.root += '/';
  s.rootFd = platform::openDirectory(root);
  if (s.rootFd.get() < 0) return;
  const std::optional<platform::FileIdentity> identity = platform::identityOf(s.rootFd.get());
  if (!identity || !platform::entriesReadable(s.rootFd.get())) return;
  s.rootDevice = identity->device;
  s.rootReadable = true;
  s.remembers = platform::mayBeMountedBelow(root, s.rootDevice);
  if (s.remembers) s.walked.insert(identity->inode);
  s.withHelpers = threads > 0;
  try {
    {
      // The helpers take no signal: a signal for the process goes to the
      // walk's own thread, which blocks it while it writes to the terminal.
      const platform::EverySignalBlocked noSignals;
      for (unsigned k = 0; k < threads; ++k) s.helpers.emplace_back([&s] { s.help(); });
    }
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
