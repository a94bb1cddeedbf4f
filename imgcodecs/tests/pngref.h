// For the PNG tests and fuzzer: libspng's decode as the reference (8-bit
// RGBA with tRNS applied, then narrowed to the channels the row decoder
// gives), and a writer of PNG files with every filter type in turn.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace pngref {

struct Picture {
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;  // top-down, width * channels bytes a row
};

// libspng's pixels for the file, or false where it refuses it.
bool Decode(const uint8_t* data, size_t size, Picture& out);

struct Recipe {
  uint32_t width = 1, height = 1;
  unsigned colourType = 2, depth = 8;
  bool interlaced = false;
  unsigned paletteSize = 0;   // colour type 3 (indices stay below it)
  std::vector<uint8_t> trns;  // the tRNS chunk's data, when not empty
  uint32_t seed = 1;
  size_t idatSize = 61;       // picture data split into IDAT chunks of this size
  int badFilterRow = -1;      // this row of the stream (counting every pass) gets filter type 5
  std::vector<int> filters;   // filter types of the rows in turn (empty: 0, 1, 2, 3, 4)
  size_t extraBytes = 0;      // zeros compressed after the picture's bytes
};

// A PNG made to the recipe: pseudo-random samples (every fifth pixel of a picture with
// a colour key set to the key), rows filtered by recipe.filters in turn.
std::vector<uint8_t> Write(const Recipe& recipe);

// The file's chunks: offset of each chunk's length field and its type.
struct ChunkAt {
  size_t offset;
  std::string type;
  uint32_t length;
};
std::vector<ChunkAt> Chunks(const std::vector<uint8_t>& file);

// Recomputes the CRC of the chunk at offset (after an edit of its data).
void FixCrc(std::vector<uint8_t>& file, size_t offset);

}  // namespace pngref
