// fpxtool make: writes a synthetic RGB picture of any size as a FlashPix
// file laid out as the usual writers lay it out: every level from the full
// size down to one that fits in a tile, 64 x 64 JPEG tiles stored as YCbCr
// with 4:2:0 chroma, one table set per level, edge tiles padded by repeating
// their last column and row. For benchmarks and trials on large files.
#include "make.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <jpeglib.h>

#include "fpxbuild.h"

namespace {

struct Jerr {
  jpeg_error_mgr mgr;
  jmp_buf jb;
};
void on_error(j_common_ptr c) { longjmp(reinterpret_cast<Jerr*>(c->err)->jb, 1); }

// The picture at full-size pixel (x, y): broad gradients, a coarse
// checker and fine noise, so that tiles compress as a photograph does.
uint8_t value(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (c * 83492791u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  uint32_t v = ((x * (2 + c) + y * (3 - c)) >> 5) + (((x >> 8) ^ (y >> 8)) & 1) * 48 + ((h >> 24) & 15);
  return uint8_t(v & 255);
}

class Encoder {
 public:
  explicit Encoder(int quality) : quality_(quality) {
    c_.err = jpeg_std_error(&e_.mgr);
    e_.mgr.error_exit = on_error;
    jpeg_create_compress(&c_);
    c_.image_width = c_.image_height = 64;
    c_.input_components = 3;
    c_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c_);
    jpeg_set_quality(&c_, quality_, TRUE);
    c_.comp_info[0].h_samp_factor = c_.comp_info[0].v_samp_factor = 2;
    c_.write_JFIF_header = FALSE;
  }
  ~Encoder() { jpeg_destroy_compress(&c_); }
  // The table set alone, or (rows non-null) one abbreviated tile.
  bool encode(const uint8_t* rows, std::vector<uint8_t>* out) {
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    if (setjmp(e_.jb)) {
      free(buf);
      return false;
    }
    jpeg_mem_dest(&c_, &buf, &len);
    if (!rows) {
      jpeg_write_tables(&c_);
    } else {
      jpeg_suppress_tables(&c_, TRUE);
      jpeg_start_compress(&c_, FALSE);
      while (c_.next_scanline < 64) {
        JSAMPROW r = const_cast<uint8_t*>(rows) + size_t(c_.next_scanline) * 64 * 3;
        jpeg_write_scanlines(&c_, &r, 1);
      }
      jpeg_finish_compress(&c_);
    }
    out->assign(buf, buf + len);
    free(buf);
    return true;
  }

 private:
  int quality_;
  jpeg_compress_struct c_;
  Jerr e_;
};

}  // namespace

int make_picture(const char* path, uint32_t width, uint32_t height, int quality) {
  if (width == 0 || height == 0 || width > (1u << 20) || height > (1u << 20) ||
      uint64_t(width) * height > (uint64_t(1) << 28) || quality < 1 || quality > 100) {
    fprintf(stderr, "fpxtool: make: sides must be 1..1048576, at most 256 megapixels, quality 1..100\n");
    return 2;
  }
  // Level sizes, largest first, each half the one above (rounding up).
  std::vector<std::pair<uint32_t, uint32_t>> sizes = {{width, height}};
  while (sizes.back().first > 64 || sizes.back().second > 64)
    sizes.push_back({(sizes.back().first + 1) / 2, (sizes.back().second + 1) / 2});
  const uint32_t nlev = uint32_t(sizes.size());
  Encoder enc(quality);
  std::vector<uint8_t> tables;
  if (!enc.encode(nullptr, &tables)) return 1;
  fpxtest::FpxSpec layout;
  std::vector<uint8_t> tile(64 * 64 * 3);
  for (uint32_t l = 0; l < nlev; l++) {
    const uint32_t w = sizes[nlev - 1 - l].first, h = sizes[nlev - 1 - l].second;
    const uint32_t shift = nlev - 1 - l;  // one pixel here covers 2^shift of the full size
    fpxtest::LevelSpec L;
    L.width = w;
    L.height = h;
    L.channel_words = {0x00030000u, 0x00030001u, 0x00030002u};
    const uint32_t table = l + 1;
    layout.jpeg_tables.push_back(tables);
    const uint32_t subtype = (0x22u << 8) | (1u << 16) | (table << 24);
    for (uint32_t ty = 0; ty < (h + 63) / 64; ty++)
      for (uint32_t tx = 0; tx < (w + 63) / 64; tx++) {
        for (uint32_t y = 0; y < 64; y++)
          for (uint32_t x = 0; x < 64; x++) {
            uint32_t px = tx * 64 + x, py = ty * 64 + y;
            if (px >= w) px = w - 1;
            if (py >= h) py = h - 1;
            for (uint32_t c = 0; c < 3; c++) tile[(y * 64 + x) * 3 + c] = value(px << shift, py << shift, c);
          }
        fpxtest::TileSpec t;
        t.compression = 2;
        t.subtype = subtype;
        if (!enc.encode(tile.data(), &t.bytes)) return 1;
        L.tiles.push_back(std::move(t));
      }
    layout.levels.push_back(std::move(L));
  }
  const fpxtest::Built built = fpxtest::build_fpx(layout);
  FILE* f = fopen(path, "wb");
  bool ok = f && fwrite(built.bytes.data(), 1, built.bytes.size(), f) == built.bytes.size();
  if (f) ok = fclose(f) == 0 && ok;
  if (!ok) {
    fprintf(stderr, "fpxtool: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
