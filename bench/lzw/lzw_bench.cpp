// Side-by-side benchmark of the codec and compress -b 13.
//
//   lzw_bench [--quick] [--rounds N] [--goal G] FILE...
//       measures every file and prints one line for each; the outputs go to
//       $LZW_BENCH_OUT (default /dev/shm, so that the disk adds no noise).
//       --goal G sets the compression goal for the files after it: the codec
//       at least G times as fast as compress -b 13 (default 1.2); the
//       expansion must be at least 1.5 times as fast as compress -d, and
//       the codec's peak memory below 8 MiB, for every file.
//       --quick: two rounds, the round trips checked and the figures
//       printed, no goal judged.
//   lzw_bench compress IN OUT     compressFile, as a process of its own
//   lzw_bench expand IN OUT       decompressFile, as a process of its own
//
// Both sides are timed alike, in alternating pairs within one round:
// compress -b 13, then the codec's compression, then compress -d, then the
// codec's expansion, every run a fresh process writing a new file, its old
// output removed untimed. Each round gives one ratio a direction (the time
// of compress over the codec's); a file's line shows the median ratio of
// its rounds with their range, and the median throughputs. A shared
// machine slows both sides of a pair alike, so the ratios vary less than
// the times. A round that fails ends the measurement of that file.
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
constexpr int QuickRounds = 2;
constexpr double DefaultCompressionGoal = 1.2;
constexpr double ExpansionGoal = 1.5;
constexpr long MemoryGoalKiB = 8 * 1024;

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `argv` with standard input and output redirected (empty: inherited),
// after removing `written`, untimed. A run that ends with `alsoSuccess`
// counts as one that succeeded (status 0).
Measure runOnce(const std::vector<std::string>& argv, const std::string& written, const std::string& in = {},
                const std::string& out = {}, int alsoSuccess = 0) {
  unlink(written.c_str());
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
  if (m.status == alsoSuccess) m.status = 0;
  return m;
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
double lowest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}
double highest(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The rounds of one file: the times of both sides and what they wrote.
struct FileResult {
  std::vector<double> compressZ, decompressZ, compressCodec, expandCodec;
  long compressPeak = 0, codecPeak = 0;
  bool zOk = true, codecOk = true;
  long long zSize = -1, codecSize = -1;

  std::vector<double> ratios(const std::vector<double>& theirs, const std::vector<double>& ours) const {
    std::vector<double> r;
    for (std::size_t i = 0; i < theirs.size() && i < ours.size(); ++i) r.push_back(theirs[i] / ours[i]);
    return r;
  }
  std::vector<double> compressionRatios() const { return ratios(compressZ, compressCodec); }
  std::vector<double> expansionRatios() const { return ratios(decompressZ, expandCodec); }
};

FileResult measure(const std::string& file, int rounds, const std::string& self) {
  const std::string out = outputDirectory() + "/" + baseName(file);
  const std::string z = out + ".Z", zBack = out + ".Z.out";
  const std::string q = out + ".lzw", qBack = out + ".lzw.out";
  FileResult r;
  for (int round = 0; round < rounds && r.zOk && r.codecOk; ++round) {
    // compress -c ends with status 2 when its output is larger than the
    // input; the output is complete all the same.
    const Measure cz = runOnce({"compress", "-b", "13", "-c"}, z, file, z, 2);
    const Measure cq = runOnce({self, "compress", file, q}, q);
    const Measure dz = runOnce({"compress", "-d", "-c"}, zBack, z, zBack);
    const Measure eq = runOnce({self, "expand", q, qBack}, qBack);
    r.zOk = cz.status == 0 && dz.status == 0 && sameFiles(file, zBack);
    r.codecOk = cq.status == 0 && eq.status == 0 && sameFiles(file, qBack);
    if (!r.zOk || !r.codecOk) break;
    r.compressZ.push_back(cz.seconds);
    r.compressCodec.push_back(cq.seconds);
    r.decompressZ.push_back(dz.seconds);
    r.expandCodec.push_back(eq.seconds);
    r.compressPeak = std::max({r.compressPeak, cz.peakKiB, dz.peakKiB});
    r.codecPeak = std::max({r.codecPeak, cq.peakKiB, eq.peakKiB});
  }
  r.zSize = fileSize(z);
  r.codecSize = fileSize(q);
  for (const std::string& f : {z, zBack, q, qBack}) unlink(f.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && (args[0] == "compress" || args[0] == "expand"))
    return runCodec(args[0], args[1], args[2]);

  bool quick = false;
  int rounds = FullRounds;
  double goal = DefaultCompressionGoal;
  std::vector<std::pair<std::string, double>> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--quick") {
      quick = true;
      rounds = QuickRounds;
    } else if (args[i] == "--rounds" && i + 1 < args.size()) {
      rounds = std::max(1, std::atoi(args[++i].c_str()));
    } else if (args[i] == "--goal" && i + 1 < args.size()) {
      goal = std::atof(args[++i].c_str());
    } else {
      files.push_back({args[i], goal});
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: lzw_bench [--quick] [--rounds N] [--goal G] FILE...\n");
    return 2;
  }

  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 2;
  bool allMet = true;
  bool allRoundTrips = true;

  std::printf("%d rounds of alternating pairs; ratios: the median of the rounds [their range]\n", rounds);
  std::printf("%-16s %7s %15s %15s %8s %8s %8s %8s %7s %7s  %s\n", "", "MB", "compression", "expansion", "comp Z",
              "codec", "decomp Z", "codec", "peak Z", "codec", "sizes (.Z / ours)");
  std::printf("%-16s %7s %15s %15s %8s %8s %8s %8s %7s %7s\n", "file", "", "ratio", "ratio", "MB/s", "MB/s",
              "MB/s", "MB/s", "KiB", "KiB");
  for (const auto& [file, compressionGoal] : files) {
    const double mb = static_cast<double>(fileSize(file)) / 1e6;
    const FileResult r = measure(file, rounds, self);
    allRoundTrips = allRoundTrips && r.zOk && r.codecOk;
    const std::vector<double> comp = r.compressionRatios(), expand = r.expansionRatios();
    char compText[32], expandText[32];
    std::snprintf(compText, sizeof compText, "%.2fx [%.2f-%.2f]", median(comp), lowest(comp), highest(comp));
    std::snprintf(expandText, sizeof expandText, "%.2fx [%.2f-%.2f]", median(expand), lowest(expand),
                  highest(expand));
    std::printf("%-16s %7.1f %15s %15s %8.1f %8.1f %8.1f %8.1f %7ld %7ld  %lld / %lld%s%s\n",
                baseName(file).substr(0, 16).c_str(), mb, compText, expandText, mb / median(r.compressZ),
                mb / median(r.compressCodec), mb / median(r.decompressZ), mb / median(r.expandCodec),
                r.compressPeak, r.codecPeak, r.zSize, r.codecSize, r.zOk ? "" : "  [compress round trip FAILED]",
                r.codecOk ? "" : "  [codec round trip FAILED]");
    const bool met = r.codecOk && !comp.empty() && median(comp) >= compressionGoal &&
                     median(expand) >= ExpansionGoal && r.codecPeak < MemoryGoalKiB;
    if (!met && !quick) {
      std::printf("%-16s   goal missed: compression >= %.1fx, expansion >= %.1fx, peak < %ld KiB\n", "",
                  compressionGoal, ExpansionGoal, MemoryGoalKiB);
      allMet = false;
    }
    std::fflush(stdout);  // a line as soon as its file is done
  }
  if (quick) {
    // Small files say nothing of the speed: only the round trips count.
    std::printf("%s\n", allRoundTrips ? "every round trip passed" : "a round trip FAILED");
    return allRoundTrips ? 0 : 1;
  }
  std::printf("%s\n", allMet ? "all goals met" : "some goals missed");
  return allMet && allRoundTrips ? 0 : 1;
}
