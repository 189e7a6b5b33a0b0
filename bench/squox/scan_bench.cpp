// Times squox against `find TREE -xdev -type f` on a tree of 100,000 small
// files in 3,021 directories, about a hundred of them encoded. find only
// walks; squox opens every file and reads its first bytes, so the ratio
// shows what the probing costs. With a warm cache, and with --cold once more
// with the page cache dropped before every run (root only). With --baseline,
// an earlier build of squox runs alongside: its list must be the same byte
// for byte. The runs alternate, one of each in turn, each writing its list
// to a new file (the old one removed untimed); medians and ranges of the
// rounds are reported, with the peak memory (resident set) of each program
// in the warm runs.
// "one core" rows run the program bound to one processor: squox then walks
// on its own thread.
//
// The disk's floor, with --cold: what reading one 4 KiB block of every file
// of the tree costs the disk alone, by a reader of this benchmark's own:
// with the tree's names and inodes in memory (stat'ed, then only the page
// cache dropped), threads open, read and close every file, as many at a time
// as the queue depth; first once at each of several depths, then, at the
// depth that was fastest, in turn with the cold runs of the programs. A cold
// walk must read the directories and the inodes as well; its goal is at most
// 1.5 times the floor.
//
// --quick: a small tree made fresh in TREE_DIRECTORY, a few warm rounds, a
// check that squox lists exactly the encoded files, those whose scrambled
// header starts with '0' among them, and one warm pass of the floor's reader
// over every file; the figures are printed, no goal is judged. The test
// suite runs it so that a broken benchmark fails it.
//
// Usage: squox_scan_bench [--quick] [--cold] [--baseline OLD_SQUOX] SQUOX_BINARY TREE_DIRECTORY [ROUNDS]
// Without --quick the tree is made when TREE_DIRECTORY does not exist yet, and kept.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "container/coding_state.h"
#include "container/container_format.h"
#include "container/header.h"

namespace {

struct TreeShape {
  int topDirectories;
  int subDirectories;  // in each top directory
  int files;
  int everyHit;         // every everyHit-th file is encoded
  bool withHeaderHits;  // some encoded files start with eleven '0' (found by their header)
};
constexpr TreeShape FullTree{20, 150, 100000, 1000, false};  // the tree of earlier runs, unchanged
constexpr TreeShape QuickTree{4, 10, 2000, 50, true};

void fail(const std::string& what) {
  std::fprintf(stderr, "squox_scan_bench: %s\n", what.c_str());
  std::exit(1);
}

void writeBytes(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

void makeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A header as quox writes it whose first scrambled byte is '0': the source
// name starts with the one byte that scrambles to '0' at position 11.
std::string headerStartingWithZero() {
  using H = container::ContainerHeader;
  for (int first = 0; first < 256; ++first) {
    auto state = std::make_unique<container::CodingState>();
    state->password = "pw";
    state->keyDepth = 5;
    state->packFlag = H::PackFlagCompressed;
    const std::size_t length =
        container::buildHeader(*state, std::string(1, static_cast<char>(first)) + "name.txt", "name.qox");
    const std::string stored(state->headerBuffer.begin(), state->headerBuffer.begin() + static_cast<long>(length));
    if (stored[H::SignatureLength] == H::SignatureByte) return stored;
  }
  fail("no first byte scrambles to '0'");
  return {};
}

// Makes the tree and returns the paths of its encoded files.
std::set<std::string> makeTree(const std::string& root, const TreeShape& shape) {
  std::mt19937 random(20260101);
  makeDirectory(root);
  const std::string headerHit = shape.withHeaderHits ? headerStartingWithZero() : std::string();
  std::vector<std::string> directories;
  for (int t = 0; t < shape.topDirectories; ++t) {
    const std::string top = root + "/d" + std::to_string(t);
    makeDirectory(top);
    for (int s = 0; s < shape.subDirectories; ++s) {
      directories.push_back(top + "/s" + std::to_string(s));
      makeDirectory(directories.back());
    }
  }
  std::set<std::string> hits;
  for (int f = 0; f < shape.files; ++f) {
    std::string bytes(16 + random() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    const std::string path =
        directories[static_cast<std::size_t>(f) % directories.size()] + "/f" + std::to_string(f) + ".dat";
    if (f % shape.everyHit == shape.everyHit / 2) {
      bytes.replace(0, 11, "0000000000K");
      hits.insert(path);
    } else if (f % shape.everyHit == 0) {
      bytes.replace(0, 11, "00000000000");  // eleven '0': no hit
    } else if (shape.withHeaderHits && f % shape.everyHit == 1) {
      bytes = headerHit + bytes;
      hits.insert(path);
    }
    writeBytes(path, bytes);
  }
  return hits;
}

struct Run {
  double seconds;
  long peakKilobytes;
};

// Runs the program in a new session with no terminal, its standard input
// from /dev/null and its output written to `output`, made new (its old
// content removed before the clock starts).
Run runOnce(const std::vector<std::string>& command, const std::vector<std::string>& environment,
            const std::string& output) {
  ::unlink(output.c_str());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ::dup2(null, 0);
    ::dup2(out, 1);
    for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(command[0] + " failed");
  return {seconds, usage.ru_maxrss};
}

// Drops the page cache, and unless `pagesOnly` the names and inodes too.
bool dropCaches(bool pagesOnly = false) {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY);
  if (fd < 0) return false;
  const bool done = ::write(fd, pagesOnly ? "1\n" : "3\n", 2) == 2;
  ::close(fd);
  return done;
}

// Every regular file below `root`, in the order of a walk.
std::vector<std::string> filesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

// The floor's reader: opens, reads 4 KiB from the start of and closes each
// of `files`, `depth` threads at a time; cold unless `warm`, with the names
// and inodes in memory and only the file data to come from the disk.
// Returns the seconds taken; fails when a file could not be read.
double readFloor(const std::vector<std::string>& files, unsigned depth, bool warm) {
  if (!warm) {
    for (const auto& path : files) {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) fail("cannot stat " + path);
    }
    if (!dropCaches(true)) fail("cannot drop the page cache");
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> readers;
  for (unsigned k = 0; k < depth; ++k) {
    readers.emplace_back([&] {
      char block[4096];
      for (std::size_t i; (i = next++) < files.size();) {
        const int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::pread(fd, block, sizeof block, 0) <= 0) failed = true;
        if (fd >= 0) ::close(fd);
      }
    });
  }
  for (auto& reader : readers) reader.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) fail("the floor's reader could not read every file");
  return seconds;
}

struct Side {
  std::string label;
  std::vector<std::string> command;  // empty: the floor's reader
  std::vector<std::string> environment;
  std::vector<double> times;
  long peak = 0;
  std::string output;  // its list file
};

// The floor's reader as a side of the cold runs.
struct Floor {
  const std::vector<std::string>* files = nullptr;
  unsigned depth = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void measure(std::vector<Side>& sides, int rounds, bool cold, const Floor& floor = {}) {
  for (auto& side : sides) side.times.clear();
  if (!cold) {
    for (auto& side : sides) runOnce(side.command, side.environment, side.output);  // warm the cache
  }
  for (int r = 0; r < rounds; ++r) {
    for (auto& side : sides) {
      if (side.command.empty()) {
        side.times.push_back(readFloor(*floor.files, floor.depth, false));
        continue;
      }
      if (cold && !dropCaches()) fail("cannot drop the page cache");
      const Run run = runOnce(side.command, side.environment, side.output);
      side.times.push_back(run.seconds);
      // A child's peak counts what it shared of this process before its
      // exec, and this process holds the floor's list of names by then.
      if (!cold) side.peak = std::max(side.peak, run.peakKilobytes);
    }
  }
}

void report(const std::vector<Side>& sides, const char* title, bool peaks) {
  std::printf("%s:\n", title);
  for (const auto& side : sides) {
    const auto [low, high] = std::minmax_element(side.times.begin(), side.times.end());
    std::printf("  %-24s median %8.1f ms  range %8.1f - %8.1f ms", side.label.c_str(), median(side.times) * 1000,
                *low * 1000, *high * 1000);
    if (peaks) std::printf("  peak %6ld KB", side.peak);
    std::printf("\n");
  }
}

double medianOf(const std::vector<Side>& sides, const std::string& label) {
  for (const auto& side : sides) {
    if (side.label == label) return median(side.times);
  }
  return 0;
}

// The paths of an "Ist in " list, and its count line.
std::pair<std::set<std::string>, std::string> parseList(const std::string& list) {
  std::set<std::string> paths;
  std::string count;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Ist in ", 0) == 0) paths.insert(line.substr(7));
    else count = line;
  }
  return {paths, count};
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, cold = false;
  std::string baseline;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") quick = true;
    else if (arg == "--cold") cold = true;
    else if (arg == "--baseline" && i + 1 < argc) baseline = argv[++i];
    else positional.push_back(arg);
  }
  if (positional.size() < 2) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--cold] [--baseline OLD_SQUOX] SQUOX_BINARY TREE_DIRECTORY [ROUNDS]\n",
                 argv[0]);
    return 2;
  }
  const std::string squox = positional[0];
  const std::string tree = positional[1];
  const TreeShape& shape = quick ? QuickTree : FullTree;
  const int rounds = positional.size() > 2 ? std::max(1, std::atoi(positional[2].c_str())) : quick ? 3 : 11;

  std::set<std::string> hits;
  struct stat st {};
  if (quick) {
    std::error_code error;
    std::filesystem::remove_all(tree, error);
    if (error) fail("cannot remove the old quick tree");
    hits = makeTree(tree, shape);
  } else if (::stat(tree.c_str(), &st) != 0) {
    std::printf("making the tree in %s ...\n", tree.c_str());
    std::fflush(stdout);
    hits = makeTree(tree, shape);
  }
  const std::string lists = tree + ".lists";
  ::mkdir(lists.c_str(), 0755);

  std::vector<Side> sides;
  sides.push_back({"find -xdev -type f", {"find", tree, "-xdev", "-type", "f"}, {}, {}, 0, lists + "/find"});
  sides.push_back({"squox", {squox, "B"}, {"SQUOX_DRIVE_B=" + tree}, {}, 0, lists + "/squox"});
  if (!baseline.empty()) {
    sides.push_back({"earlier squox", {baseline, "B"}, {"SQUOX_DRIVE_B=" + tree}, {}, 0, lists + "/earlier"});
  }
  if (!quick && ::access("/usr/bin/taskset", X_OK) == 0) {
    sides.push_back({"squox, one core",
                     {"taskset", "-c", "0", squox, "B"},
                     {"SQUOX_DRIVE_B=" + tree},
                     {},
                     0,
                     lists + "/squox-one-core"});
    if (!baseline.empty()) {
      sides.push_back({"earlier squox, one core",
                       {"taskset", "-c", "0", baseline, "B"},
                       {"SQUOX_DRIVE_B=" + tree},
                       {},
                       0,
                       lists + "/earlier-one-core"});
    }
  }

  std::printf("tree: %d files in %d directories, %d encoded\n", shape.files,
              shape.topDirectories * (shape.subDirectories + 1) + 1,
              shape.files / shape.everyHit * (shape.withHeaderHits ? 2 : 1));
  measure(sides, rounds, false);
  report(sides, "warm cache", true);
  const double warmRatio = medianOf(sides, "squox") / medianOf(sides, "find -xdev -type f");
  std::printf("  ratio squox / find %6.2f   (goal on the full tree: at most 2)\n", warmRatio);

  // The lists: squox's count line, its hits, and the earlier build's list.
  const std::string list = readAll(lists + "/squox");
  const auto [paths, count] = parseList(list);
  const auto expected = static_cast<std::size_t>(shape.files / shape.everyHit * (shape.withHeaderHits ? 2 : 1));
  if (count != "Es wurden " + std::to_string(expected) + " Stück(e) gefunden") fail("count line: " + count);
  if (!hits.empty() && paths != hits) fail("squox did not list exactly the encoded files");
  for (const auto& side : sides) {
    if (side.label != "find -xdev -type f" && readAll(side.output) != list) fail(side.label + " lists otherwise");
  }
  std::printf("  lists: %zu hits, the same byte for byte from every squox\n", paths.size());

  const std::vector<std::string> files = filesBelow(tree);
  if (files.size() != static_cast<std::size_t>(shape.files)) fail("the tree does not hold its files");
  if (quick) {
    std::printf("floor's reader, warm: %zu files in %.1f ms\n", files.size(), readFloor(files, 16, true) * 1000);
  }

  if (cold) {
    if (!dropCaches()) {
      std::printf("cold cache: skipped, the page cache can only be dropped as root\n");
    } else {
      // The depth the disk likes: the fastest of a round at each.
      std::printf("disk floor (one 4 KiB read of each file, names and inodes in memory), by queue depth:\n");
      unsigned bestDepth = 0;
      double best = 0;
      for (const unsigned depth : {8u, 16u, 32u, 64u, 128u, 256u}) {
        const double seconds = readFloor(files, depth, false);
        std::printf("  depth %3u: %8.1f ms, %6.0f reads a second\n", depth, seconds * 1000,
                    static_cast<double>(files.size()) / seconds);
        if (bestDepth == 0 || seconds < best) {
          bestDepth = depth;
          best = seconds;
        }
      }
      const std::string floorLabel = "floor, depth " + std::to_string(bestDepth);
      sides.insert(sides.begin(), Side{floorLabel, {}, {}, {}, 0, {}});
      measure(sides, std::max(3, rounds / 2), true, Floor{&files, bestDepth});
      report(sides, "cold cache (page cache dropped before every run; for the floor the file data only)", false);
      if (!baseline.empty()) {
        std::printf("  ratio squox / earlier squox %6.2f\n",
                    medianOf(sides, "squox") / medianOf(sides, "earlier squox"));
      }
      std::printf("  ratio squox / floor %6.2f   (goal: at most 1.5)\n",
                  medianOf(sides, "squox") / medianOf(sides, floorLabel));
      if (!baseline.empty()) {
        std::printf("  ratio earlier squox / floor %6.2f\n",
                    medianOf(sides, "earlier squox") / medianOf(sides, floorLabel));
      }
      std::printf("  ratio squox / find %6.2f\n",
                  medianOf(sides, "squox") / medianOf(sides, "find -xdev -type f"));
    }
  }
  return 0;
}
