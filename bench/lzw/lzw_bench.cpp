// Side-by-side benchmark of the codec and compress -b 13.
//
//   lzw_bench FILE...             measures every file and prints the table;
//                                 the outputs go to $LZW_BENCH_OUT (default
//                                 /dev/shm, so that the disk adds no noise)
//   lzw_bench --quick FILE...     two rounds of each (the second shows that a
//                                 round starts from no output), the round
//                                 trips checked and the figures printed, no
//                                 goal judged
//   lzw_bench compress IN OUT     compressFile, as a process of its own
//   lzw_bench expand IN OUT       decompressFile, as a process of its own
//
// Every run is a fresh process, so that its peak resident memory (from
// wait4) is the codec's alone; each is timed five times and the fastest
// run counts. Every round starts with its output removed, untimed, and a
// round that fails ends the measurement of that file: it is never timed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lzw/codec_files.h"

namespace {

constexpr int FullRounds = 5;
constexpr long MemoryGoalKiB = 8 * 1024;

struct Measure {
  double seconds = 1e30;
  long peakKiB = 0;
  int status = -1;
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `argv` with standard input and output redirected (empty: inherited).
Measure runOnce(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  const double start = now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!in.empty()) {
      const int fd = open(in.c_str(), O_RDONLY);
      dup2(fd, 0);
    }
    if (!out.empty()) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = now() - start;
  m.peakKiB = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

// The fastest of `rounds` runs, each after `written` (what the run writes)
// has been removed. A failed run ends the rounds with its status; a run that
// ends with `alsoSuccess` counts as one that succeeded (status 0).
Measure best(int rounds, const std::vector<std::string>& argv, const std::string& written,
             const std::string& in = {}, const std::string& out = {}, int alsoSuccess = 0) {
  Measure result;
  for (int i = 0; i < rounds; ++i) {
    unlink(written.c_str());
    const Measure m = runOnce(argv, in, out);
    result.status = m.status == alsoSuccess ? 0 : m.status;
    if (result.status != 0) break;
    result.seconds = std::min(result.seconds, m.seconds);
    result.peakKiB = std::max(result.peakKiB, m.peakKiB);
  }
  return result;
}

long long fileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool sameFiles(const std::string& a, const std::string& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  static char ba[1 << 16], bb[1 << 16];
  while (same) {
    const std::size_t na = std::fread(ba, 1, sizeof ba, fa);
    const std::size_t nb = std::fread(bb, 1, sizeof bb, fb);
    same = na == nb && std::memcmp(ba, bb, na) == 0;
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string outputDirectory() {
  const char* dir = std::getenv("LZW_BENCH_OUT");
  return dir != nullptr && *dir != '\0' ? dir : "/dev/shm";
}

int runCodec(const std::string& mode, const std::string& in, const std::string& out) {
  const lzw::Outcome outcome = mode == "compress" ? lzw::compressFile(in, out) : lzw::decompressFile(in, out);
  return outcome.status == lzw::Status::Completed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && (args[0] == "compress" || args[0] == "expand"))
    return runCodec(args[0], args[1], args[2]);
  const bool quick = !args.empty() && args[0] == "--quick";
  if (quick) args.erase(args.begin());
  if (args.empty()) {
    std::fprintf(stderr, "usage: lzw_bench [--quick] FILE...\n");
    return 2;
  }
  const int rounds = quick ? 2 : FullRounds;

  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
  bool allMet = true;
  bool allRoundTrips = true;

  std::printf("%-12s %18s %18s %14s %17s\n", "", "compress -b 13", "this codec", "ratio", "peak KiB");
  std::printf("%-12s %8s %9s %8s %9s %6s %7s %8s %8s   %s\n", "file", "comp", "decomp", "comp", "expand", "comp",
              "expand", "compress", "codec", "sizes (.Z / ours)");
  std::printf("%-12s %8s %9s %8s %9s\n", "", "MB/s", "MB/s", "MB/s", "MB/s");
  for (const std::string& file : args) {
    const double mb = static_cast<double>(fileSize(file)) / 1e6;
    const std::string out = outputDirectory() + "/" + baseName(file);
    const std::string z = out + ".Z", zBack = out + ".Z.out";
    const std::string q = out + ".lzw", qBack = out + ".lzw.out";

    // compress -c ends with status 2 when its output is larger than the
    // input; the output is complete all the same.
    const Measure cz = best(rounds, {"compress", "-b", "13", "-c"}, z, file, z, 2);
    const Measure dz = cz.status == 0 ? best(rounds, {"compress", "-d", "-c"}, zBack, z, zBack) : Measure{};
    const Measure cq = best(rounds, {self, "compress", file, q}, q);
    const Measure eq = cq.status == 0 ? best(rounds, {self, "expand", q, qBack}, qBack) : Measure{};

    const bool zOk = cz.status == 0 && dz.status == 0 && sameFiles(file, zBack);
    const bool qOk = cq.status == 0 && eq.status == 0 && sameFiles(file, qBack);
    allRoundTrips = allRoundTrips && zOk && qOk;
    const double compRatio = cz.seconds / cq.seconds;
    const double expandRatio = dz.seconds / eq.seconds;
    const long codecPeak = std::max(cq.peakKiB, eq.peakKiB);
    const long compressPeak = std::max(cz.peakKiB, dz.peakKiB);
    std::printf("%-12s %8.1f %9.1f %8.1f %9.1f %5.2fx %6.2fx %8ld %8ld   %lld / %lld%s%s\n",
                baseName(file).c_str(), mb / cz.seconds, mb / dz.seconds, mb / cq.seconds, mb / eq.seconds,
                compRatio, expandRatio, compressPeak, codecPeak, fileSize(z), fileSize(q),
                zOk ? "" : "  [compress round trip FAILED]", qOk ? "" : "  [codec round trip FAILED]");

    const std::string name = baseName(file);
    const double compGoal = (name == "text" || name == "executables") ? 1.0 : 0.8;
    const bool met = qOk && compRatio >= compGoal && expandRatio >= 1.5 && codecPeak < MemoryGoalKiB;
    if (!met && !quick) {
      std::printf("%-12s   goal missed: compression >= %.1fx, expansion >= 1.5x, peak < %ld KiB\n", "", compGoal,
                  MemoryGoalKiB);
      allMet = false;
    }
    for (const std::string& f : {z, zBack, q, qBack}) unlink(f.c_str());
  }
  if (quick) {
    // Small files say nothing of the speed: only the round trips count.
    std::printf("%s\n", allRoundTrips ? "every round trip passed" : "a round trip FAILED");
    return allRoundTrips ? 0 : 1;
  }
  std::printf("%s\n", allMet ? "all goals met" : "some goals missed");
  return allMet && allRoundTrips ? 0 : 1;
}
