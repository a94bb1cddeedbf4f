// JPEG tiles through libjpeg: one decompressor per open image; the level's
// table set is loaded as a tables-only stream and kept while consecutive
// tiles use the same set. Neighbouring tiles that share their frame and scan
// headers are decoded as one stream: stacked one above the other, with a
// restart marker between them, so that libjpeg sets up its tables and
// buffers once for the whole run instead of once per tile. Three-channel
// tiles with replicated chroma come out of libjpeg as component planes and
// are turned into pixels by interleave.h, the same bytes in fewer steps.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "bytes.h"
#include "memory.h"
#include "status.h"

namespace fpx {

struct JpegState;

// Where the rows of stacked tiles go: begin_tile(i) gives tile i's buffer
// (null stops the decoding), end_tile(i, ok) says whether it was filled.
class TileOutput {
 public:
  virtual uint8_t* begin_tile(uint32_t i) = 0;
  virtual void end_tile(uint32_t i, bool ok) = 0;

 protected:
  ~TileOutput() = default;
};

// Builds in out one stream of the first k of n tile streams, each tw x th
// with nch channels, stacked in order, and returns k; 0 when fewer than two
// fit. A tile fits when it is one baseline scan over every channel with the
// first tile's frame and scan headers, no tables of its own, no restart
// markers, and whole MCUs; the restart interval then ends each tile exactly
// where its own stream ended, which resets what the decoder carries from one
// tile to the next, so each tile decodes to the same values as on its own.
// (Smoothing chroma upsampling reads across tile edges: callers stack only
// when it is off.)
// At most this many tiles go into one stacked stream.
const uint32_t kMaxStack = 256;
uint32_t stack_tiles(const ByteView* tiles, uint32_t n, uint32_t tw, uint32_t th, uint32_t nch,
                     Buf<uint8_t>* out);

// Upsampling choice for subsampled chroma; FALSE (replication) matches the
// reference decodings best (see the conformance test).
extern std::atomic<bool> g_jpeg_fancy_upsampling;

class JpegDecoder {
 public:
  JpegDecoder() = default;
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  // Decodes one tile stream to tw x th pixels of nch interleaved bytes in
  // out. tables is the table set (index table_index) or an empty view when
  // the tile carries its own. convert: the stream holds YCbCr to be turned
  // back into the channels' own values. bgr: three channels R, G, B are
  // written in the order B, G, R.
  // Creates the decompressor now (it is charged to the memory accounting
  // once, for the life of the image).
  FPXStatus prepare();
  FPXStatus decode(ByteView tile, ByteView tables, uint32_t table_index, bool convert, bool bgr,
                   uint32_t tw, uint32_t th, uint32_t nch, uint8_t* out);
  // Decodes a stream made by stack_tiles holding ntiles tiles, which use
  // table set table_index (not 0), tile by tile into out. Tiles ended with
  // ok stay good when a later one fails.
  FPXStatus decode_stacked(ByteView stream, uint32_t ntiles, ByteView tables, uint32_t table_index,
                           bool convert, bool bgr, uint32_t tw, uint32_t th, uint32_t nch,
                           TileOutput& out);

 private:
  FPXStatus ensure();
  void destroy();
  // Buffer for libjpeg's component planes of three-channel tiles tw wide,
  // or null (the decoding then goes libjpeg's usual way).
  uint8_t* planes(uint32_t tw, uint32_t nch);
  JpegState* st_ = nullptr;
  Buf<uint8_t> planes_;
};

// Bytes charged to the memory accounting for the decompressor's own memory,
// which libjpeg allocates itself. Measured on 64 x 64 tiles: about 8 KB kept
// between tiles and a few tens of KB more while a tile decodes; the charge
// is a generous bound.
const size_t kJpegWorkBytes = 192 * 1024;

}  // namespace fpx
