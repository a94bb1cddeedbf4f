// libFuzzer target for the PNG row decoder, differential: opens the file,
// plans every k-th row (and, from the second byte, every j-th column), reads
// the rows and finishes. Where libspng decodes the same file too, the planned
// pixels must be the same. Pictures over kMaxFuzzPixels are only opened, so
// that each input stays cheap. The input's last three bytes choose the row
// step, the column step and whether the chunk CRCs are mended first (most
// inputs: mutations would otherwise stop nearly all at the first CRC); the
// bytes before them are the file.
//
// Known differences, not checked: libspng accepts a file cut inside the
// last IDAT chunk's CRC, which is refused here (its data is unchecked).
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "imgrows.h"
#include "pngref.h"

namespace {
constexpr uint64_t kMaxFuzzPixels = 1u << 18;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  using namespace imgcodecs;
  if (size < 3) return 0;
  const uint8_t* control = input + size - 3;
  size -= 3;
  std::vector<uint8_t> file(input, input + size);
  if (control[2] % 8 != 0)
    for (const auto& c : pngref::Chunks(file)) pngref::FixCrc(file, c.offset);
  const uint8_t* data = file.data();
  std::unique_ptr<RowDecoder> rows;
  if (OpenPngRows(data, size, rows) != CodecStatus::Ok) {
    if (rows) abort();
    return 0;
  }
  if (!rows || rows->width <= 0 || rows->height <= 0 || (rows->channels != 1 && rows->channels != 3 && rows->channels != 4))
    abort();
  const uint32_t w = uint32_t(rows->width), h = uint32_t(rows->height);
  if (uint64_t(w) * h > kMaxFuzzPixels) return 0;
  const uint32_t rowStep = 1 + control[0] % 7;
  const uint32_t colStep = control[1] % 4;  // 0: no column plan
  std::vector<bool> wanted(h, false), cols(w, colStep == 0);
  for (uint32_t y = 0; y < h; y += rowStep) wanted[y] = true;
  for (uint32_t x = 0; colStep && x < w; x += colStep) cols[x] = true;
  rows->Plan(wanted);
  if (colStep) rows->PlanColumns(cols);
  const size_t ch = size_t(rows->channels), stride = w * ch;
  std::vector<uint8_t> got(stride * h, 0);
  for (uint32_t y = 0; y < h; y += rowStep)
    if (rows->ReadRow(y, got.data() + y * stride) != CodecStatus::Ok) return 0;
  if (rows->Finish() != CodecStatus::Ok) return 0;
  pngref::Picture ref;
  if (!pngref::Decode(data, size, ref)) return 0;
  if (ref.width != w || ref.height != h || ref.channels != rows->channels) abort();
  for (uint32_t y = 0; y < h; y += rowStep)
    for (uint32_t x = 0; x < w; ++x)
      if (cols[x] && memcmp(got.data() + y * stride + x * ch, ref.pixels.data() + y * stride + x * ch, ch) != 0) abort();
  return 0;
}
