// Tile decoders: uncompressed, single colour and JPEG tiles to tw x th
// pixels of the level's channels, interleaved, as stored.
#pragma once
#include "jpeg_tile.h"
#include "levels.h"

namespace fpx {

// Decodes tile t of level lv into out (tile_w * tile_h * channels bytes).
// scratch holds the compressed bytes between calls.
FPXStatus decode_tile(ImageFile& img, const Level& lv, uint32_t t, JpegDecoder& jpeg,
                      Buf<uint8_t>& scratch, uint8_t* out);

// Decodes up to n JPEG tiles t, t+1, ... of level lv that share their table
// set and form one stacked stream (see stack_tiles), each into
// out.begin_tile(i). Returns FPX_UNSUPPORTED, having decoded nothing, when
// fewer than two tiles qualify; the caller then decodes tile by tile.
// scratch and stacked hold the compressed bytes.
FPXStatus decode_tile_run(ImageFile& img, const Level& lv, uint32_t t, uint32_t n,
                          JpegDecoder& jpeg, Buf<uint8_t>& scratch, Buf<uint8_t>& stacked,
                          TileOutput& out);

// Upper bound on one compressed tile, well above any 1024 x 1024 x 4 tile.
const uint32_t kMaxTileBytes = 8u << 20;
// Upper bound on the compressed bytes of one stacked run.
const uint32_t kMaxRunBytes = 2u << 20;
// Upper bound on the tiles of one stacked run.
const uint32_t kMaxRun = kMaxStack;

}  // namespace fpx
