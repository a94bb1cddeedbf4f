// libFuzzer target for one row decoder, chosen at build time by extension:
// opens the file, offers a reduced size (when the last byte is odd) and a
// side thread (its bit 1), plans
// every k-th row (k from the input's first byte, as
// the fitter samples a few rows of a large picture), reads them in the
// decoder's order and finishes the stream. A few header bytes can declare a
// picture of millions of pixels whose rows all decode (run-length codes that
// end early, shared row tables, a screen larger than its image): past
// kMaxPixels the input is only opened, so that each run stays short. Every
// check of the decoders is still reached on smaller pictures.
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "imgrows.h"

namespace {

// A side thread that runs each job at once on this thread: the decoders'
// side paths, without the timing.
class InlineSide : public imgcodecs::SideThread {
 public:
  bool Run(void (*job)(void*), void* arg) override {
    job(arg);
    return true;
  }
  void Wait() override {}
  uint64_t MinJobBytes() const override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace imgcodecs;
  const OpenRowsFn open = RowDecoderForExtension(IMGCODECS_FUZZ_EXT);
  InlineSide side;  // outlives the decoder
  std::unique_ptr<RowDecoder> rows;
  if (open(data, size, rows) != CodecStatus::Ok) {
    if (rows) abort();
    return 0;
  }
  if (!rows || rows->width <= 0 || rows->height <= 0 || (rows->channels != 1 && rows->channels != 3 && rows->channels != 4))
    abort();
  constexpr uint64_t kMaxPixels = 1u << 16;
  if (uint64_t(rows->width) * uint64_t(rows->height) > kMaxPixels) return 0;
  // An odd last byte offers a reduced size, as the fitter does.
  if (size > 0 && (data[size - 1] & 1)) {
    const int k = 1 + (data[size - 1] >> 1) % 7;
    const int w = rows->width, h = rows->height;
    if (rows->Reduce(std::max(1, w * k / 8), std::max(1, h * k / 8)) &&
        (rows->width <= 0 || rows->height <= 0 || rows->width > w || rows->height > h))
      abort();
  }
  if (size > 0 && (data[size - 1] & 2)) rows->UseSideThread(&side);
  const int step = size > 0 ? 1 + data[0] % 7 : 1;
  std::vector<bool> wanted(size_t(rows->height), false);
  for (int y = 0; y < rows->height; y += step) wanted[size_t(y)] = true;
  rows->Plan(wanted);
  std::vector<uint8_t> row(size_t(rows->width) * size_t(rows->channels));
  for (int k = 0; k < rows->height; ++k) {
    const int y = rows->bottomUp ? rows->height - 1 - k : k;
    if (!wanted[size_t(y)]) continue;
    if (rows->ReadRow(uint32_t(y), row.data()) != CodecStatus::Ok) return 0;
  }
  rows->Finish();
  return 0;
}
