#include "tiles.h"

#include <string.h>

#include "colour.h"

namespace fpx {

FPXStatus decode_tile(ImageFile& img, const Level& lv, uint32_t t, JpegDecoder& jpeg,
                      Buf<uint8_t>& scratch, uint8_t* out) {
  if (t >= lv.tiles.size()) return FPX_INVALID_PARAMETER;
  const TileEntry& e = lv.tiles[t];
  const size_t npix = size_t(lv.tile_w) * lv.tile_h;
  const size_t nbytes = npix * lv.channels;
  switch (e.compression) {
    case COMP_SINGLE: {
      // The subtype's bytes are the channel values, first channel in the
      // lowest byte; a single channel's value is in the third byte.
      uint8_t v[4] = {uint8_t(e.subtype), uint8_t(e.subtype >> 8), uint8_t(e.subtype >> 16),
                      uint8_t(e.subtype >> 24)};
      if (lv.bgr) {
        uint8_t r = v[0];
        v[0] = v[2];
        v[2] = r;
      }
      if (lv.channels == 1) {
        memset(out, v[2], npix);
      } else {
        for (size_t i = 0; i < npix; i++) memcpy(out + i * lv.channels, v, lv.channels);
      }
      return FPX_OK;
    }
    case COMP_NONE: {
      if (e.size < nbytes) return FPX_TILE_DECODE_ERROR;
      // Straight from the file's read-ahead window when the tile lies there;
      // else read whole into scratch first when it needs R and B swapped.
      if (lv.bgr && !scratch.resize_uninit(nbytes)) return FPX_MEMORY_ALLOCATION_FAILED;
      const uint8_t* in;
      FPXStatus s = img.cf.read_view(lv.data, e.offset, nbytes, lv.bgr ? scratch.data() : out, &in);
      if (s != FPX_OK) return FPX_TILE_DECODE_ERROR;
      if (lv.bgr)
        swap_rb(in, out, npix);
      else if (in != out)
        memcpy(out, in, nbytes);
      return FPX_OK;
    }
    case COMP_JPEG: {
      if (e.size == 0 || e.size > kMaxTileBytes) return FPX_TILE_DECODE_ERROR;
      uint32_t interleave = e.subtype & 0xFF;
      bool convert = ((e.subtype >> 16) & 0xFF) != 0;
      uint32_t table = (e.subtype >> 24) & 0xFF;
      if (interleave != 0) return FPX_UNSUPPORTED;
      if (!scratch.resize_uninit(e.size)) return FPX_MEMORY_ALLOCATION_FAILED;
      FPXStatus s = img.cf.read(lv.data, e.offset, e.size, scratch.data());
      if (s != FPX_OK) return FPX_TILE_DECODE_ERROR;
      ByteView tables;
      if (table != 0 && !img.jpeg_tables(table, &tables)) return FPX_TILE_DECODE_ERROR;
      // Chroma subsampling is read from the stream's own frame header; the
      // subtype's byte only repeats it.
      return jpeg.decode(ByteView(scratch.data(), e.size), tables, table, convert, lv.bgr,
                         lv.tile_w, lv.tile_h, lv.channels, out);
    }
    default:
      return FPX_UNSUPPORTED;
  }
}

FPXStatus decode_tile_run(ImageFile& img, const Level& lv, uint32_t t, uint32_t n,
                          JpegDecoder& jpeg, Buf<uint8_t>& scratch, Buf<uint8_t>& stacked,
                          TileOutput& out) {
  if (g_jpeg_fancy_upsampling || t >= lv.tiles.size() || n > lv.tiles.size() - t)
    return FPX_UNSUPPORTED;
  const uint32_t subtype = lv.tiles[t].subtype;
  const uint32_t table = subtype >> 24;
  if ((subtype & 0xFF) != 0 || table == 0) return FPX_UNSUPPORTED;
  // The run: tiles with the first one's subtype, within the byte bound.
  uint32_t k = 0;
  uint64_t total = 0;
  for (; k < n && k < kMaxRun; k++) {
    const TileEntry& e = lv.tiles[t + k];
    if (e.compression != COMP_JPEG || e.subtype != subtype || e.size < 4 || e.size > kMaxTileBytes ||
        total + e.size > kMaxRunBytes)
      break;
    total += e.size;
  }
  if (k < 2) return FPX_UNSUPPORTED;
  if (!scratch.resize_uninit(size_t(total))) return FPX_UNSUPPORTED;
  // Tiles written one after another are read in one go.
  bool together = true;
  for (uint32_t i = 1; i < k && together; i++)
    together = lv.tiles[t + i].offset == lv.tiles[t + i - 1].offset + lv.tiles[t + i - 1].size;
  if (together && img.cf.read(lv.data, lv.tiles[t].offset, size_t(total), scratch.data()) != FPX_OK)
    together = false;
  ByteView views[kMaxRun];
  size_t at = 0;
  for (uint32_t i = 0; i < k; i++) {
    const TileEntry& e = lv.tiles[t + i];
    if (!together && img.cf.read(lv.data, e.offset, e.size, scratch.data() + at) != FPX_OK) {
      k = i;
      break;
    }
    views[i] = ByteView(scratch.data() + at, e.size);
    at += e.size;
  }
  ByteView tables;
  if (k < 2 || !img.jpeg_tables(table, &tables)) return FPX_UNSUPPORTED;
  uint32_t m = stack_tiles(views, k, lv.tile_w, lv.tile_h, lv.channels, &stacked);
  if (m < 2) return FPX_UNSUPPORTED;
  const bool convert = ((subtype >> 16) & 0xFF) != 0;
  return jpeg.decode_stacked(ByteView(stacked.data(), stacked.size()), m, tables, table, convert,
                             lv.bgr, lv.tile_w, lv.tile_h, lv.channels, out);
}

}  // namespace fpx
