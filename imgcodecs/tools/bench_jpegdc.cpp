// Progressive JPEGs at 1/8, libjpeg-turbo's decode beside the DC road:
//   bench_jpegdc [FILE...]   default: $ZO_BUILD/bench/tips/12mp-prog*.jpg
// For each file and road: the best time of 5 runs and the peak resident
// memory that decoding added, each road measured in a process of its own.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "jpegdc.h"
#include "jpegref.h"

namespace {

// In a child process: decodes file by one road, prints a line; exit status 0 on success.
int Measure(const std::vector<uint8_t>& file, bool dc) {
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (dc) {
      imgcodecs::JpegDcPicture pic;
      const char* why = imgcodecs::DecodeJpegDc(file.data(), file.size(), pic, uint64_t(64) << 20);
      if (why) {
        printf("  DC road  refused: %s\n", why);
        return 1;
      }
    } else {
      jpegref::Eighth pic;
      if (!jpegref::DecodeEighth(file.data(), file.size(), pic)) {
        printf("  libjpeg  failed\n");
        return 1;
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < best) best = ms;
  }
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  printf("  %-8s %8.1f ms %8.1f MiB\n", dc ? "DC road" : "libjpeg", best,
         (after.ru_maxrss - before.ru_maxrss) / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) {
    const char* build = getenv("ZO_BUILD");
    for (const char* name : {"12mp-prog420.jpg", "12mp-prog444.jpg"}) {
      const std::string path = std::string(build ? build : "build") + "/bench/tips/" + name;
      if (std::ifstream(path).good()) files.push_back(path);
    }
    if (files.empty()) {
      printf("bench_jpegdc: no progressive JPEG in $ZO_BUILD/bench/tips (made by tools/bench.sh); skipped\n");
      return 0;
    }
  }
  int status = 0;
  printf("progressive JPEG at 1/8: best of 5, peak memory added by decoding\n");
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    printf("%s (%.1f MiB)\n", path.c_str(), file.size() / 1048576.0);
    fflush(stdout);
    for (bool dc : {false, true}) {
      const pid_t pid = fork();
      if (pid == 0) {
        const int rc = Measure(file, dc);
        fflush(stdout);
        _exit(rc);
      }
      int ws = 0;
      if (pid < 0 || waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) status = 1;
    }
  }
  return status;
}
