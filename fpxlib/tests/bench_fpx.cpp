// bench_fpx: full decode of one fixture of each class exactly as the plug-in
// reads it (one row per call, bottom row first, resolution -1, B,G,R into a
// bottom-up bitmap) with the 20,000,000-byte limit. Prints time, MPix/s and
// the reader's own peak memory, then the instructions the reader executes
// for one decode, counted by callgrind (valgrind) so that they do not drift
// with machine load, beside the count before the reader's speed work and
// the ratio to the genuine toolkit that this implies. Then the same decode of
// large files written by `fpxtool make` (beside this program): 6144 x 6144,
// 8192 x 8192 and a 100000 x 640 panorama whose tile row is wider than the
// limit lets the cache hold; timed only, with the tile decodes counted.
//   bench_fpx [file.fpx ...]      time (and count) the given files instead
//   bench_fpx --decode-once FILE W H   one decode of a W x H file, for the
//                                      counting run (the bitmap made first)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "fpxinfo.h"
#include "fpxlib.h"

namespace {

struct Run {
  double seconds = 0;
  double cpu = 0;  // processor time of the run, less disturbed by other load
  uint64_t peak = 0;
  uint64_t decodes = 0;
  uint32_t w = 0, h = 0;
  bool ok = false;
};

// The fixture classes, with figures measured before the speed work on the
// same machine and build as today's (valgrind 3.19, clang 14, Debian's
// libjpeg-turbo 2.1.5; this program at the reader's state of 13 December
// 2026, before stacked JPEG runs): instructions of one decode, and how many times
// fewer instructions (or, where marked, how much less time) the reader then
// took than the genuine toolkit on the same file.
struct Class {
  const char* label;
  const char* file;
  uint64_t before;      // instructions before
  double toolkit;       // toolkit / reader then
  const char* basis;    // of that ratio
};
const Class kClasses[] = {
    {"4000x3000 JPEG", "rgb_4000x3000_jpeg90_tex.fpx", 571206541, 4.6, "instructions"},
    {"2048x1536 JPEG", "rgb_2048x1536_jpeg90.fpx", 95288555, 3.4, "time"},
    {"640x480 raw", "rgb_640x480_none.fpx", 4654436, 2.4, "time"},
    {"640x480 PhotoYCC JPEG", "ycc_640x480_jpeg90_fromrgb.fpx", 39589932, 2.0, "instructions"},
};

// The whole decode the counting run measures, from FPX_InitSystem to
// FPX_ClearSystem; not inlined, so that callgrind can count it alone.
extern "C" __attribute__((noinline)) int fpx_bench_decode(const char* path, std::vector<uint8_t>* bitmap,
                                                          Run* r) {
  uint32_t limit = 20000000, tw, th;
  FPXColorspace cs;
  FPXImage* im = nullptr;
  FPX_InitSystem();
  FPX_SetToolkitMemoryLimit(&limit);
  if (FPX_OpenImageByFilename(path, nullptr, &r->w, &r->h, &tw, &th, &cs, &im) != FPX_OK ||
      cs.numberOfComponents != 3) {
    if (im) FPX_CloseImage(im);
    FPX_ClearSystem();
    return 1;
  }
  const uint32_t n = 3, stride = (n * r->w + 3) & ~3u;
  if (bitmap->size() < size_t(stride) * r->h) bitmap->resize(size_t(stride) * r->h);
  FPX_SetResampleMethod(FPX_LINEAR_INTERPOLATION);
  r->ok = true;
  for (uint32_t i = 0; i < r->h; i++) {
    FPXImageDesc d;
    memset(&d, 0, sizeof d);
    d.numberOfComponents = n;
    static const int32_t colours[3] = {NIFRGB_R, NIFRGB_G, NIFRGB_B};
    static const int offsets[3] = {2, 1, 0};
    for (uint32_t k = 0; k < n; k++) {
      d.components[k].myColor = colours[k];
      d.components[k].horzSubSampFactor = d.components[k].vertSubSampFactor = 1;
      d.components[k].columnStride = int32_t(n);
      d.components[k].lineStride = int32_t(n * r->w);
      d.components[k].theData = bitmap->data() + size_t(i) * stride + offsets[k];
    }
    if (FPX_ReadImageRectangle(im, 0, r->h - 1 - i, r->w - 1, r->h - 1 - i, 0xFFFFFFFFu, &d) != FPX_OK)
      r->ok = false;
  }
  FPX_GetTileDecodeCount(im, &r->decodes);
  FPX_CloseImage(im);
  FPX_GetMemoryUse(nullptr, &r->peak);
  FPX_ClearSystem();
  return r->ok ? 0 : 1;
}

Run decode(const std::string& path, std::vector<uint8_t>& bitmap) {
  Run r;
  auto t0 = std::chrono::steady_clock::now();
  clock_t c0 = clock();
  fpx_bench_decode(path.c_str(), &bitmap, &r);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.cpu = double(clock() - c0) / CLOCKS_PER_SEC;
  return r;
}

// Writes a synthetic w x h file with fpxtool make; false when it cannot.
bool make_file(const std::string& path, uint32_t w, uint32_t h) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = 0;
  std::string tool(self);
  tool = tool.substr(0, tool.rfind('/') + 1) + "fpxtool";
  pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), tool.c_str(), "make", path.c_str(), std::to_string(w).c_str(), std::to_string(h).c_str(),
          (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool have_valgrind() { return system("valgrind --version >/dev/null 2>&1") == 0; }

// Instructions of one fpx_bench_decode of path, from a callgrind run of this
// program; 0 when it cannot be counted.
uint64_t count_instructions(const std::string& path, uint32_t w, uint32_t h) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 0;
  self[n] = 0;
  const char* tmp = getenv("TMPDIR");
  const std::string out = std::string(tmp ? tmp : "/tmp") + "/bench_fpx_" + std::to_string(getpid()) + ".cg";
  pid_t pid = fork();
  if (pid == 0) {
    const std::string file = "--callgrind-out-file=" + out;
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execlp("valgrind", "valgrind", "--tool=callgrind", file.c_str(), "--collect-atstart=no",
           "--toggle-collect=fpx_bench_decode", self, "--decode-once", path.c_str(),
           std::to_string(w).c_str(), std::to_string(h).c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    unlink(out.c_str());
    return 0;
  }
  uint64_t total = 0;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
      total = strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
      break;
    }
  }
  unlink(out.c_str());
  return total;
}

std::string base(const std::string& f) {
  size_t s = f.rfind('/');
  return s == std::string::npos ? f : f.substr(s + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--decode-once") == 0) {
    const size_t w = strtoul(argv[3], nullptr, 10), h = strtoul(argv[4], nullptr, 10);
    std::vector<uint8_t> bitmap(((3 * w + 3) & ~size_t(3)) * h);
    Run r;
    return fpx_bench_decode(argv[2], &bitmap, &r);
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) files.push_back(argv[i]);
  const bool classes = files.empty();
  if (classes)
    for (const Class& c : kClasses) files.push_back(std::string(FPX_FIXTURES) + "/" + c.file);
  int status = 0;
  struct Row {
    std::string name;
    double cpu_ms;
    uint64_t instr;
  };
  std::vector<Row> rows;
  const bool count = have_valgrind();
  for (const std::string& f : files) {
    std::vector<uint8_t> bitmap;
    std::vector<double> times, cpus;
    Run last;
    for (int rep = 0; rep < 7; rep++) {
      last = decode(f, bitmap);
      if (!last.ok) break;
      times.push_back(last.seconds);
      cpus.push_back(last.cpu);
    }
    const std::string name = base(f);
    if (!last.ok) {
      printf("bench_fpx %s: FAILED to decode\n", name.c_str());
      status = 1;
      continue;
    }
    std::sort(times.begin(), times.end());
    std::sort(cpus.begin(), cpus.end());
    double med = times[times.size() / 2], cpu = cpus[cpus.size() / 2];
    double mpix = double(last.w) * last.h / 1e6;
    printf("bench_fpx %s: %ux%u row by row bottom-up: median %.4f s (best %.4f s) over %zu runs, "
           "%.1f MPix/s; CPU time median %.4f s (%.1f MPix/s); reader peak memory %llu bytes "
           "(limit 20000000); %llu tile decodes\n",
           name.c_str(), last.w, last.h, med, times[0], times.size(), mpix / med, cpu, mpix / cpu,
           (unsigned long long)last.peak, (unsigned long long)last.decodes);
    fflush(stdout);
    rows.push_back({name, cpu * 1000, count ? count_instructions(f, last.w, last.h) : 0});
  }
  if (!count) {
    printf("bench_fpx: instructions not counted: valgrind is not installed\n");
  } else {
    printf("\nbench_fpx: instructions of one whole decode (callgrind), beside CPU time\n");
    printf("| class | file | CPU ms | instructions | before | before / now | toolkit / now (est.) |\n");
    printf("|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
      const Class* c = nullptr;
      for (const Class& k : kClasses)
        if (r.name == k.file) c = &k;
      if (!r.instr) {
        printf("| %s | %s | %.1f | not counted | | | |\n", c ? c->label : "", r.name.c_str(), r.cpu_ms);
        status = 1;
        continue;
      }
      if (!c) {
        printf("| | %s | %.1f | %llu | | | |\n", r.name.c_str(), r.cpu_ms, (unsigned long long)r.instr);
        continue;
      }
      const double gain = double(c->before) / double(r.instr);
      printf("| %s | %s | %.1f | %llu | %llu | %.2f | %.2f (from %.1f by %s) |\n", c->label, r.name.c_str(),
             r.cpu_ms, (unsigned long long)r.instr, (unsigned long long)c->before, gain, c->toolkit * gain,
             c->toolkit, c->basis);
    }
  }
  if (classes) {
    // Large files, each decoded three times; a tile row of the panorama
    // (1563 tiles, 19.2 MB decoded) does not fit in the 20 MB limit.
    const char* tmp = getenv("TMPDIR");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/bench_fpx_" + std::to_string(getpid());
    const struct {
      uint32_t w, h;
    } large[] = {{6144, 6144}, {8192, 8192}, {100000, 640}};
    printf("\nbench_fpx: large files written by fpxtool make (JPEG tiles, quality 90)\n");
    for (const auto& l : large) {
      const std::string f = dir + "_" + std::to_string(l.w) + "x" + std::to_string(l.h) + ".fpx";
      if (!make_file(f, l.w, l.h)) {
        printf("bench_fpx %ux%u: FAILED to write with fpxtool make\n", l.w, l.h);
        status = 1;
        continue;
      }
      std::vector<uint8_t> bitmap;
      std::vector<double> times, cpus;
      Run last;
      for (int rep = 0; rep < 3; rep++) {
        last = decode(f, bitmap);
        if (!last.ok) break;
        times.push_back(last.seconds);
        cpus.push_back(last.cpu);
      }
      unlink(f.c_str());
      if (!last.ok) {
        printf("bench_fpx %ux%u: FAILED to decode\n", l.w, l.h);
        status = 1;
        continue;
      }
      std::sort(times.begin(), times.end());
      std::sort(cpus.begin(), cpus.end());
      printf("bench_fpx %ux%u: row by row bottom-up: median %.3f s, CPU time median %.3f s (%.1f MPix/s); "
             "reader peak memory %llu bytes (limit 20000000); %llu tile decodes of %llu tiles\n",
             l.w, l.h, times[times.size() / 2], cpus[cpus.size() / 2],
             double(l.w) * l.h / 1e6 / cpus[cpus.size() / 2], (unsigned long long)last.peak,
             (unsigned long long)last.decodes, (unsigned long long)((l.w + 63) / 64) * ((l.h + 63) / 64));
      fflush(stdout);
    }
  }
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  printf("bench_fpx: process peak RSS %ld KiB (includes the output bitmaps)\n", ru.ru_maxrss);
  return status;
}
