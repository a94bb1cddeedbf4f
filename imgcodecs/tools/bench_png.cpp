// bench_png [FILE...]: time of the PNG row decoder (open, every row, finish;
// and only the rows and columns a tip's fit samples)
// beside libspng decoding the same rows (its own layout, Adler-32 not
// checked) and zlib alone inflating the picture data: processor time of the
// thread (steadier than the clock on a shared machine), the best of five
// rounds taken in turn.
// Without files: the tip benchmark's photographs in $ZO_BUILD/bench/tips.
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "imgrows.h"
#include "pngstream.h"

namespace {

std::vector<uint8_t> ReadAll(const char* path) {
  std::vector<uint8_t> v;
  FILE* f = fopen(path, "rb");
  if (!f) return v;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  fclose(f);
  return v;
}

double CpuMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <typename F>
double Ms(F f) {
  const double t0 = CpuMs();
  return f() ? CpuMs() - t0 : 1e30;
}

// Every row, or (fit) the rows and columns a 300-pixel fit samples: four a
// fitted pixel each way.
bool Ours(const std::vector<uint8_t>& file, bool fit) {
  std::unique_ptr<imgcodecs::RowDecoder> rows;
  if (imgcodecs::OpenPngRows(file.data(), file.size(), rows) != imgcodecs::CodecStatus::Ok) return false;
  const size_t w = size_t(rows->width), h = size_t(rows->height);
  std::vector<bool> wantedRows(h, !fit), wantedCols(w, !fit);
  for (size_t i = 0; fit && i < 1200; ++i) {
    wantedRows[i * h / 1200] = true;
    wantedCols[i * w / 1200] = true;
  }
  rows->Plan(wantedRows);
  rows->PlanColumns(wantedCols);
  std::vector<uint8_t> row(w * size_t(rows->channels));
  for (size_t y = 0; y < h; ++y)
    if (wantedRows[y] && rows->ReadRow(uint32_t(y), row.data()) != imgcodecs::CodecStatus::Ok) return false;
  return rows->Finish() == imgcodecs::CodecStatus::Ok;
}

bool Spng(const std::vector<uint8_t>& file) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
  spng_set_png_buffer(ctx, file.data(), file.size());
  size_t n = 0;
  spng_ihdr h;
  bool ok = spng_get_ihdr(ctx, &h) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_PNG, &n) == 0 &&
            spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE) == 0;
  std::vector<uint8_t> row(ok ? n / h.height : 0);
  for (int r = 0; ok;) {
    r = spng_decode_row(ctx, row.data(), row.size());
    if (r == SPNG_EOI) break;
    ok = r == 0;
  }
  spng_ctx_free(ctx);
  return ok;
}

bool ZlibOnly(const std::vector<uint8_t>& z) {
  z_stream s;
  memset(&s, 0, sizeof s);
  if (inflateInit(&s) != Z_OK) return false;
  std::vector<uint8_t> out(1 << 16);
  s.next_in = const_cast<Bytef*>(z.data());
  s.avail_in = uInt(z.size());
  int r = Z_OK;
  while (r == Z_OK) {
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    r = inflate(&s, Z_NO_FLUSH);
  }
  inflateEnd(&s);
  return r == Z_STREAM_END || r == Z_BUF_ERROR;
}

}  // namespace

int main(int argc, char** argv) {
  printf("%-40s %10s %10s %10s %10s %9s  (processor ms)\n", "file", "ours", "ours, fit", "libspng", "zlib only",
         "ours/spng");
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty() && getenv("ZO_BUILD"))
    for (const char* name : {"12mp-rgb.png", "64mp-rgb.png"})
      paths.push_back(std::string(getenv("ZO_BUILD")) + "/bench/tips/" + name);
  for (const std::string& path : paths) {
    const std::vector<uint8_t> file = ReadAll(path.c_str());
    if (file.empty()) {
      printf("%-40s (not made yet)\n", path.c_str());
      continue;
    }
    PngStream stream;
    ReadPngStream(file, stream);
    const std::vector<uint8_t>& z = stream.idat;
    double ours = 1e30, fit = 1e30, spng = 1e30, zlib = 1e30;
    for (int round = 0; round < 5; ++round) {
      ours = std::min(ours, Ms([&] { return Ours(file, false); }));
      fit = std::min(fit, Ms([&] { return Ours(file, true); }));
      spng = std::min(spng, Ms([&] { return Spng(file); }));
      zlib = std::min(zlib, Ms([&] { return ZlibOnly(z); }));
    }
    printf("%-40s %10.1f %10.1f %10.1f %10.1f %9.2f\n", path.c_str(), ours, fit, spng, zlib, ours / spng);
  }
  return 0;
}
