// rowbench [-nRUNS] [-side] FILE... : times what a tip asks of a row decoder (open, a reduced
// size where it offers one, the rows the fitter samples for a 300 x 300 box,
// finish; -side: with a side thread) and prints, per file, the
// best and median milliseconds of a few runs and a hash of the fitted
// pixels, so that two builds can be compared for speed and sameness.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "imgrows.h"
#include "rows.h"

namespace {

class Source : public pixload::RowSource {
 public:
  explicit Source(imgcodecs::RowDecoder& d) : d_(d) {
    width = d.width;
    height = d.height;
    channels = d.channels;
    bottomUp = d.bottomUp;
  }
  void Plan(const std::vector<bool>& wanted) override { d_.Plan(wanted); }
  bool ReadRow(int y, uint8_t* dst) override { return d_.ReadRow(uint32_t(y), dst) == imgcodecs::CodecStatus::Ok; }

 private:
  imgcodecs::RowDecoder& d_;
};

// The fitted size inside a 300 x 300 box, never enlarged.
void Fitted(int w, int h, int& fw, int& fh) {
  fw = w;
  fh = h;
  if (w > 300 || h > 300) {
    if (int64_t(w) * 300 >= int64_t(h) * 300) {
      fw = 300;
      fh = std::max(1, int(int64_t(h) * 300 / w));
    } else {
      fh = 300;
      fw = std::max(1, int(int64_t(w) * 300 / h));
    }
  }
}

const char* Extension(const char* path) {
  const char* dot = strrchr(path, '.');
  return dot ? dot + 1 : "";
}

// A side thread for the decoders that take one (-side): a thread per job.
class ThreadPerJob : public imgcodecs::SideThread {
 public:
  ~ThreadPerJob() override { Wait(); }
  bool Run(void (*job)(void*), void* arg) override {
    thread_ = std::thread(job, arg);
    return true;
  }
  void Wait() override {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, status = 0;
  bool side = false;
  for (int a = 1; a < argc; ++a) {
    if (strncmp(argv[a], "-n", 2) == 0) {
      runs = std::max(1, atoi(argv[a] + 2));
      continue;
    }
    if (strcmp(argv[a], "-side") == 0) {
      side = true;
      continue;
    }
    FILE* f = fopen(argv[a], "rb");
    if (!f) {
      fprintf(stderr, "%s: cannot open\n", argv[a]);
      return 1;
    }
    std::vector<uint8_t> bytes;
    fseek(f, 0, SEEK_END);
    bytes.resize(size_t(ftell(f)));
    fseek(f, 0, SEEK_SET);
    const size_t got = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    if (got != bytes.size()) return 1;
    const imgcodecs::OpenRowsFn open = imgcodecs::RowDecoderForExtension(Extension(argv[a]));
    if (!open) {
      fprintf(stderr, "%s: no row decoder\n", argv[a]);
      return 1;
    }
    std::vector<double> ms;
    uint64_t hash = 0;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      ThreadPerJob thread;
      std::unique_ptr<imgcodecs::RowDecoder> d;
      ok = open(bytes.data(), bytes.size(), d) == imgcodecs::CodecStatus::Ok;
      if (!ok) break;
      int fw, fh;
      Fitted(d->width, d->height, fw, fh);
      d->Reduce(fw, fh);
      if (side) d->UseSideThread(&thread);
      Source src(*d);
      const int outCh = d->channels == 1 ? 1 : 3;
      std::vector<uint8_t> out(size_t(fw) * size_t(fh) * size_t(outCh));
      ok = pixload::FitRows(src, fw, fh, out.data(), ptrdiff_t(fw) * outCh) &&
           d->Finish() == imgcodecs::CodecStatus::Ok;
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      hash = 1469598103934665603ull;
      for (uint8_t b : out) hash = (hash ^ b) * 1099511628211ull;
    }
    if (!ok) {
      printf("%-40s FAILED\n", argv[a]);
      status = 1;
      continue;
    }
    std::sort(ms.begin(), ms.end());
    printf("%-40s best %8.1f ms  median %8.1f ms  hash %016llx\n", argv[a], ms.front(), ms[ms.size() / 2],
           static_cast<unsigned long long>(hash));
  }
  return status;
}
