// A progressive JPEG at 1/8, libjpeg-turbo's decode beside the DC road:
//   bench_jpegdc libjpeg|dc FILE [RUNS]
// prints the best time of RUNS and the process's peak resident memory (run
// each road in a process of its own to compare the peaks).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <chrono>
#include <vector>

#include "jpegdc.h"
#include "jpegref.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_jpegdc libjpeg|dc FILE [RUNS]\n");
    return 2;
  }
  const bool dc = strcmp(argv[1], "dc") == 0;
  FILE* f = fopen(argv[2], "rb");
  if (!f) return 1;
  std::vector<uint8_t> file;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
  fclose(f);
  const int runs = argc > 3 ? atoi(argv[3]) : 5;
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  double best = 1e9;
  int w = 0, h = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (dc) {
      imgcodecs::JpegDcPicture pic;
      const char* why = imgcodecs::DecodeJpegDc(file.data(), file.size(), pic, uint64_t(64) << 20);
      if (why) {
        fprintf(stderr, "refused: %s\n", why);
        return 1;
      }
      w = pic.width, h = pic.height;
    } else {
      jpegref::Eighth pic;
      if (!jpegref::DecodeEighth(file.data(), file.size(), pic)) return 1;
      w = pic.width, h = pic.height;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms < best) best = ms;
  }
  struct rusage after;
  getrusage(RUSAGE_SELF, &after);
  printf("%-8s %dx%d  best %.1f ms  peak RSS %.1f MiB (file %.1f MiB, before decoding %.1f MiB)\n", argv[1], w, h, best,
         after.ru_maxrss / 1024.0, file.size() / 1048576.0, before.ru_maxrss / 1024.0);
  return 0;
}
