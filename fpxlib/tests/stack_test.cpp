// Neighbouring JPEG tiles are decoded as one stacked stream when a read
// spans them. A row of tiles that mixes plain tiles with ones that must not
// join a run (own tables, another table set, other sampling, damaged or cut
// short) decodes to the same pixels and statuses read whole-row (stacked
// runs) as read one tile column at a time (each tile on its own). And the
// reader's own upsampling, interleaving and YCbCr conversion of libjpeg's
// planes give exactly what libjpeg's decoding to pixels gives, for tiles of
// strong colours at every sampling, with and without conversion.
#include <setjmp.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "fpxbuild.h"
#include "testutil.h"

using namespace fpxtest;

namespace {

struct Jerr {
  jpeg_error_mgr mgr;
  jmp_buf jb;
};
void on_error(j_common_ptr c) { longjmp(reinterpret_cast<Jerr*>(c->err)->jb, 1); }

enum Kind { ABBREVIATED, WITH_TABLES, TABLES_ONLY };

// Pixel (x, y) channel k of tile `seed`: gradients, a checker and, for odd
// seeds, noise that drives chroma to its extremes.
uint8_t sample(uint32_t x, uint32_t y, uint32_t k, uint32_t seed) {
  uint32_t v = x * (3 + k) + y * (5 + seed) + seed * 40 + ((x ^ y) & 8) * 9;
  if (seed & 1) {
    uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (k * 83492791u) ^ seed;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    v = (h >> 15) & 1 ? 255 - (h >> 24) / 8 : (h >> 24) / 8;
  }
  return uint8_t(v & 255);
}

// A 64 x 64 RGB tile stored as YCbCr (or as RGB with convert false; quality
// q, h x v luma sampling), or the table set alone.
std::vector<uint8_t> encode(Kind kind, int q, int h, int v, uint32_t seed, bool convert = true) {
  jpeg_compress_struct c;
  Jerr e;
  c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = on_error;
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  std::vector<uint8_t> out;
  if (setjmp(e.jb)) {
    jpeg_destroy_compress(&c);
    free(buf);
    return out;
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buf, &len);
  c.image_width = c.image_height = 64;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  if (!convert) jpeg_set_colorspace(&c, JCS_RGB);
  jpeg_set_quality(&c, q, TRUE);
  c.comp_info[0].h_samp_factor = h;
  c.comp_info[0].v_samp_factor = v;
  c.write_JFIF_header = FALSE;
  if (kind == TABLES_ONLY) {
    jpeg_write_tables(&c);
  } else {
    if (kind == ABBREVIATED) jpeg_suppress_tables(&c, TRUE);
    jpeg_start_compress(&c, kind == WITH_TABLES ? TRUE : FALSE);
    std::vector<uint8_t> row(64 * 3);
    while (c.next_scanline < 64) {
      for (uint32_t x = 0; x < 64; x++)
        for (uint32_t k = 0; k < 3; k++) row[x * 3 + k] = sample(x, c.next_scanline, k, seed);
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
  }
  jpeg_destroy_compress(&c);
  out.assign(buf, buf + len);
  free(buf);
  return out;
}

TEST(Stacking, MixedRowDecodesAsTileByTile) {
  FpxSpec s = simple_spec(64 * 9, 64, 3);
  std::vector<uint8_t> tables = encode(TABLES_ONLY, 85, 2, 2, 0);
  ASSERT_GT(tables.size(), 100u);
  s.jpeg_tables = {tables, tables};
  const uint32_t plain = 0x01012200, other_set = 0x02012200, sampling11 = 0x01011100;
  std::vector<TileSpec>& t = s.levels[0].tiles;
  for (uint32_t i = 0; i < t.size(); i++) t[i] = {2, plain, encode(ABBREVIATED, 85, 2, 2, i)};
  t[2] = {2, plain, encode(WITH_TABLES, 40, 2, 2, 2)};          // its own tables
  t[4] = {2, other_set, encode(ABBREVIATED, 85, 2, 2, 4)};     // another table set
  t[5] = {2, sampling11, encode(ABBREVIATED, 85, 1, 1, 5)};    // no chroma subsampling
  {
    std::vector<uint8_t>& d = t[6].bytes;                       // damaged entropy data
    for (size_t k = d.size() / 3; k < d.size() / 2; k += 7)
      if (d[k] != 0xFF && d[k] != 0x00) d[k] = uint8_t(d[k] ^ 0x5A) == 0xFF ? 0x11 : uint8_t(d[k] ^ 0x5A);
  }
  t[7].bytes.resize(t[7].bytes.size() * 2 / 3);                // cut short, no EOI
  const std::string path = write_temp("stacking.fpx", build_fpx(s).bytes);
  const std::vector<int32_t> rgb = {NIFRGB_R, NIFRGB_G, NIFRGB_B};

  // Whole rows: runs of tiles stacked.
  std::vector<uint8_t> whole;
  FPXStatus whole_status;
  {
    Opened o;
    open_like_plugin(path, &o);
    ASSERT_EQ(o.status, FPX_OK);
    whole_status = decode_rows(o.image, o.width, o.height, rgb, 0xFFFFFFFFu, &whole);
  }
  // One tile column at a time: each tile decoded alone.
  std::vector<uint8_t> single(whole.size(), 0);
  FPXStatus single_status = FPX_OK;
  {
    Opened o;
    open_like_plugin(path, &o);
    ASSERT_EQ(o.status, FPX_OK);
    for (uint32_t tx = 0; tx < 9; tx++) {
      for (uint32_t y = 0; y < 64; y++) {
        FPXImageDesc d;
        memset(&d, 0, sizeof d);
        d.numberOfComponents = 3;
        for (uint32_t k = 0; k < 3; k++) {
          d.components[k].myColor = rgb[k];
          d.components[k].myDataType = DATA_TYPE_UNSIGNED_BYTE;
          d.components[k].horzSubSampFactor = d.components[k].vertSubSampFactor = 1;
          d.components[k].columnStride = 3;
          d.components[k].lineStride = 3 * 64 * 9;
          d.components[k].theData = single.data() + (size_t(y) * 64 * 9 + tx * 64) * 3 + k;
        }
        FPXStatus st = FPX_ReadImageRectangle(o.image, tx * 64, y, tx * 64 + 63, y, 0xFFFFFFFFu, &d);
        if (st != FPX_OK && single_status == FPX_OK) single_status = st;
      }
    }
  }
  unlink(path.c_str());
  EXPECT_EQ(whole_status, single_status);
  for (uint32_t tx = 0; tx < 9; tx++) {
    bool same = true;
    for (uint32_t y = 0; y < 64 && same; y++)
      same = memcmp(&whole[(size_t(y) * 64 * 9 + tx * 64) * 3], &single[(size_t(y) * 64 * 9 + tx * 64) * 3], 64 * 3) == 0;
    EXPECT_TRUE(same) << "tile " << tx;
  }
}

// libjpeg's own decoding of a table set and an abbreviated tile to R, G, B
// (or B, G, R), replicating chroma.
std::vector<uint8_t> libjpeg_decode(const std::vector<uint8_t>& tables, const std::vector<uint8_t>& tile,
                                    bool convert, bool bgr) {
  jpeg_decompress_struct d;
  Jerr e;
  d.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = on_error;
  std::vector<uint8_t> px;
  if (setjmp(e.jb)) {
    jpeg_destroy_decompress(&d);
    return {};
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, tables.data(), tables.size());
  jpeg_read_header(&d, FALSE);
  jpeg_mem_src(&d, tile.data(), tile.size());
  jpeg_read_header(&d, TRUE);
  d.jpeg_color_space = convert ? JCS_YCbCr : JCS_RGB;
  d.out_color_space = bgr ? JCS_EXT_BGR : JCS_RGB;
  d.do_fancy_upsampling = FALSE;
  d.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d);
  px.resize(64 * 64 * 3);
  while (d.output_scanline < 64) {
    JSAMPROW r = px.data() + d.output_scanline * 64 * 3;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return px;
}

TEST(Stacking, PlanesGiveWhatLibjpegGives) {
  struct Sampling {
    int h, v;
    uint32_t byte;
  };
  for (const Sampling& smp : {Sampling{2, 2, 0x22}, Sampling{2, 1, 0x21}, Sampling{1, 1, 0x11}}) {
    for (bool convert : {true, false}) {
      // An RGB level (read back as B, G, R, the cached order) and a PhotoYCC
      // one (channels as stored), three tiles each, one of them noisy.
      for (bool ycc : {false, true}) {
        SCOPED_TRACE(testing::Message() << smp.h << "x" << smp.v << (convert ? " YCbCr" : " as stored")
                                        << (ycc ? " PhotoYCC" : " RGB"));
        FpxSpec s = simple_spec(64 * 3, 64, 3);
        if (ycc) s.levels[0].channel_words = {0x00020000, 0x00020001, 0x00020002};
        std::vector<uint8_t> tables = encode(TABLES_ONLY, 92, smp.h, smp.v, 0, convert);
        s.jpeg_tables = {tables};
        const uint32_t subtype = 0x01000000u | (convert ? 0x10000u : 0) | (smp.byte << 8);
        for (uint32_t i = 0; i < 3; i++)
          s.levels[0].tiles[i] = {2, subtype, encode(ABBREVIATED, 92, smp.h, smp.v, i, convert)};
        const std::string path = write_temp("planes.fpx", build_fpx(s).bytes);
        Opened o;
        open_like_plugin(path, &o);
        ASSERT_EQ(o.status, FPX_OK);
        std::vector<int32_t> colours;
        for (int k = 0; k < 3; k++) colours.push_back(o.cs.theComponents[ycc ? k : 2 - k].myColor);
        std::vector<uint8_t> got;
        EXPECT_EQ(decode_rows(o.image, o.width, o.height, colours, 0xFFFFFFFFu, &got), FPX_OK);
        unlink(path.c_str());
        for (uint32_t i = 0; i < 3; i++) {
          std::vector<uint8_t> want = libjpeg_decode(tables, s.levels[0].tiles[i].bytes, convert, !ycc);
          ASSERT_EQ(want.size(), size_t(64 * 64 * 3));
          bool same = true;
          for (uint32_t y = 0; y < 64 && same; y++)
            same = memcmp(&got[(size_t(y) * 64 * 3 + i * 64) * 3], &want[size_t(y) * 64 * 3], 64 * 3) == 0;
          EXPECT_TRUE(same) << "tile " << i;
        }
      }
    }
  }
}

}  // namespace
