// Times squox against `find TREE -xdev -type f` on a tree of 100,000 small
// files in a few thousand directories, about a hundred of them encoded.
// find only walks; squox opens every file and reads its first bytes, so the
// ratio shows what the probing costs. Both run in turns after a warm-up, so
// the cache is warm for both; the median of the rounds is reported, with
// the peak memory (resident set) of each.
//
// Usage: squox_scan_bench SQUOX_BINARY TREE_DIRECTORY [ROUNDS]
// The tree is made when TREE_DIRECTORY does not exist yet, and kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int TopDirectories = 20;
constexpr int SubDirectories = 150;  // in each top directory: 3,020 directories in all
constexpr int Files = 100000;
constexpr int EveryHit = 1000;       // every 1000th file is encoded: 100 hits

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

void makeTree(const std::string& root) {
  std::mt19937 random(20260101);
  makeDirectory(root);
  std::vector<std::string> directories;
  for (int t = 0; t < TopDirectories; ++t) {
    const std::string top = root + "/d" + std::to_string(t);
    makeDirectory(top);
    for (int s = 0; s < SubDirectories; ++s) {
      directories.push_back(top + "/s" + std::to_string(s));
      makeDirectory(directories.back());
    }
  }
  for (int f = 0; f < Files; ++f) {
    std::string bytes(16 + random() % 200, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    if (f % EveryHit == EveryHit / 2) bytes.replace(0, 11, "0000000000K");
    else if (f % EveryHit == 0) bytes.replace(0, 11, "00000000000");  // eleven '0': no hit
    writeBytes(directories[f % directories.size()] + "/f" + std::to_string(f) + ".dat", bytes);
  }
}

struct Run {
  double seconds;
  long peakKilobytes;
};

// Runs the program in a new session with no terminal, its standard input
// from /dev/null and its output thrown away.
Run runOnce(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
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
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", command[0].c_str());
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SQUOX_BINARY TREE_DIRECTORY [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string squox = argv[1];
  const std::string tree = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;

  struct stat st {};
  if (::stat(tree.c_str(), &st) != 0) {
    std::printf("making the tree in %s ...\n", tree.c_str());
    std::fflush(stdout);
    makeTree(tree);
  }

  const std::vector<std::string> scan = {squox, "B"};
  const std::vector<std::string> scanEnvironment = {"SQUOX_DRIVE_B=" + tree};
  const std::vector<std::string> find = {"find", tree, "-xdev", "-type", "f"};

  runOnce(find, {});  // warm the cache
  runOnce(scan, scanEnvironment);
  std::vector<double> scanTimes, findTimes;
  long scanPeak = 0, findPeak = 0;
  for (int r = 0; r < rounds; ++r) {
    const Run f = runOnce(find, {});
    const Run s = runOnce(scan, scanEnvironment);
    findTimes.push_back(f.seconds);
    scanTimes.push_back(s.seconds);
    findPeak = std::max(findPeak, f.peakKilobytes);
    scanPeak = std::max(scanPeak, s.peakKilobytes);
  }
  const double scanMedian = median(scanTimes);
  const double findMedian = median(findTimes);
  std::printf("tree: %d files in %d directories, %d encoded\n", Files,
              TopDirectories * (SubDirectories + 1) + 1, Files / EveryHit);
  std::printf("find -xdev -type f  %8.1f ms  peak %6ld KB\n", findMedian * 1000, findPeak);
  std::printf("squox               %8.1f ms  peak %6ld KB\n", scanMedian * 1000, scanPeak);
  std::printf("ratio squox / find  %8.2f      (goal: at most 4)\n", scanMedian / findMedian);
  std::printf("squox peak memory   %8.2f MB   (goal: under 8 MB)\n", scanPeak / 1024.0);
  return 0;
}
