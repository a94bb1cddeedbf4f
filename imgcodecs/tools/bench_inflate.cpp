// bench_inflate: inflates the picture data (IDAT) of photo PNGs as a PNG
// decoder does, input in 64 KiB pieces and output read one row at a time,
// with zlib and with our inflater, alternately in the same run; prints the
// best time of each and the ratio zlib / ours. zlib is timed twice: as a PNG
// decoder calls it (Adler-32 checked) and as raw deflate (no Adler-32, which
// our inflater leaves to the container's checksums).
//   bench_inflate [file.png ...]   default: $ZO_BUILD/bench/tips/{12mp,64mp}-rgb.png
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inflate.h"
#include "pngstream.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kPiece = 65536;

using Png = PngStream;

// Plain (not interlaced) PNGs: the layout of one row per read.
bool LoadPng(const std::string& path, Png& png) {
  std::ifstream f(path, std::ios::binary);
  const Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return ReadPngStream(b, png) && png.rowBytes > 1 && png.rows > 0;
}

class PieceInput : public imgcodecs::InflateInput {
 public:
  PieceInput(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  bool Next(const uint8_t** data, size_t* size) override {
    if (left_ == 0) return false;
    *data = p_;
    *size = std::min(left_, kPiece);
    p_ += *size;
    left_ -= *size;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t left_;
};

// Every row into `row`; a check value of the output so the work is kept.
bool Ours(const Png& png, Bytes& row, uint32_t& check) {
  PieceInput in(png.idat.data(), png.idat.size());
  imgcodecs::Inflater inf(in);
  check = 0;
  for (size_t y = 0; y < png.rows; ++y) {
    if (inf.Read(row.data(), row.size()) != imgcodecs::CodecStatus::Ok) return false;
    check += row[y % row.size()];
  }
  return inf.Finish() == imgcodecs::CodecStatus::Ok;
}

bool Zlib(const Png& png, bool raw, Bytes& row, uint32_t& check) {
  z_stream z{};
  if (inflateInit2(&z, raw ? -15 : 15) != Z_OK) return false;
  const uint8_t* p = png.idat.data() + (raw ? 2 : 0);
  size_t left = png.idat.size() - (raw ? 2 : 0);
  check = 0;
  int r = Z_OK;
  for (size_t y = 0; y < png.rows && (r == Z_OK || r == Z_BUF_ERROR); ++y) {
    z.next_out = row.data();
    z.avail_out = uInt(row.size());
    while (z.avail_out > 0) {
      if (z.avail_in == 0) {
        if (left == 0) break;
        z.next_in = const_cast<Bytef*>(p);
        z.avail_in = uInt(std::min(left, kPiece));
        p += z.avail_in;
        left -= z.avail_in;
      }
      r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_BUF_ERROR) break;
    }
    if (z.avail_out) r = Z_DATA_ERROR;
    check += row[y % row.size()];
  }
  inflateEnd(&z);
  return r == Z_OK || r == Z_STREAM_END;
}

// Both inflaters row by row: identical bytes?
bool Same(const Png& png) {
  PieceInput in(png.idat.data(), png.idat.size());
  imgcodecs::Inflater inf(in);
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(png.idat.data());
  z.avail_in = uInt(png.idat.size());
  Bytes a(png.rowBytes), b(png.rowBytes);
  bool same = true;
  for (size_t y = 0; y < png.rows && same; ++y) {
    z.next_out = b.data();
    z.avail_out = uInt(b.size());
    inflate(&z, Z_NO_FLUSH);
    same = z.avail_out == 0 && inf.Read(a.data(), a.size()) == imgcodecs::CodecStatus::Ok && a == b;
  }
  inflateEnd(&z);
  return same && inf.Finish() == imgcodecs::CodecStatus::Ok;
}

template <typename F>
double Ms(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!f()) {
    fprintf(stderr, "bench_inflate: inflation failed\n");
    exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files(argv + 1, argv + argc);
  if (files.empty()) {
    const char* build = getenv("ZO_BUILD");
    for (const char* name : {"12mp-rgb.png", "64mp-rgb.png"}) {
      const std::string path = std::string(build ? build : "build") + "/bench/tips/" + name;
      if (std::ifstream(path).good()) files.push_back(path);
    }
    if (files.empty()) {
      printf("bench_inflate: no photo PNG in $ZO_BUILD/bench/tips (made by tools/bench.sh); skipped\n");
      return 0;
    }
  }
  printf("%-16s %9s %9s %13s %9s %8s %12s\n", "file", "MB in", "MB out", "zlib (Adler)", "zlib raw", "ours",
         "zlib/ours");
  for (const std::string& path : files) {
    Png png;
    if (!LoadPng(path, png)) {
      fprintf(stderr, "bench_inflate: %s is not a plain PNG\n", path.c_str());
      return 1;
    }
    if (!Same(png)) {
      fprintf(stderr, "bench_inflate: %s: our output differs from zlib's\n", path.c_str());
      return 1;
    }
    const int runs = png.idat.size() > (32u << 20) ? 3 : 5;
    double best[3] = {1e30, 1e30, 1e30};
    Bytes row(png.rowBytes);
    uint32_t check;
    for (int r = 0; r < runs; ++r) {
      best[0] = std::min(best[0], Ms([&] { return Zlib(png, false, row, check); }));
      best[1] = std::min(best[1], Ms([&] { return Zlib(png, true, row, check); }));
      best[2] = std::min(best[2], Ms([&] { return Ours(png, row, check); }));
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    printf("%-16s %9.1f %9.1f %10.1f ms %6.1f ms %5.1f ms %6.2fx (%.2fx raw)\n", name.c_str(), png.idat.size() / 1e6,
           double(png.rowBytes) * png.rows / 1e6, best[0], best[1], best[2], best[0] / best[2], best[1] / best[2]);
  }
  return 0;
}
