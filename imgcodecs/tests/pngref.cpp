/*
 * Builds and reads PNG files for tests. Decode runs libspng on a buffer and narrows its 8-bit RGBA
 * result to one, three or four channels. Write turns a Recipe into a complete file: it generates
 * pseudo-random samples, packs and filters each row (pass by pass when interlaced), compresses the
 * stream with zlib and wraps it in chunks. Chunks and FixCrc let a test find a chunk in such a
 * file, edit it and restore its CRC. Write draws samples and then palette bytes from one generator
 * seeded by the recipe, so the same recipe gives the same bytes.
 */
#include "pngref.h"

#include <spng.h>
#include <string.h>
#include <zlib.h>

#include "imgcodecs.h"

namespace pngref {

bool Decode(const uint8_t* data, size_t size, Picture& out) {
  // Adler-32 mismatches in the zlib stream are not treated as errors by this context.
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
  if (!ctx) return false;
  bool ok = false;
  spng_set_png_buffer(ctx, data, size);
  // Caps both the chunk size and the chunk cache at 64 MiB, so oversized ancillary chunks fail
  // instead of being buffered.
  spng_set_chunk_limits(ctx, 64u << 20, 64u << 20);
  spng_ihdr h;
  size_t n = 0;
  // Pictures over the pixel limit are refused before any allocation, as
  // the image library refuses them.
  if (spng_get_ihdr(ctx, &h) == 0 && uint64_t(h.width) * h.height <= imgcodecs::kMaxPixels &&
      spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &n) == 0) {
    spng_trns trns;
    // Read before decoding. With SPNG_DECODE_TRNS the key becomes alpha, so any tRNS chunk makes
    // the result four-channel below.
    const bool hasTrns = spng_get_trns(ctx, &trns) == 0;
    std::vector<uint8_t> rgba(n);
    int r = spng_decode_image(ctx, rgba.data(), n, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (r == 0) {
      // Decodes the chunks after the image data, so an error there also refuses the file. Reaching
      // the end of the buffer counts as success.
      r = spng_decode_chunks(ctx);
      if (r == SPNG_IO_EOF) r = 0;
    }
    if (r == 0) {
      out.width = h.width;
      out.height = h.height;
      // Grey without tRNS gives 1 channel. Any tRNS, or an alpha colour type, gives 4. Truecolour
      // and palette without tRNS give 3. For example, a palette file with tRNS gives 4.
      out.channels = h.color_type == SPNG_COLOR_TYPE_GRAYSCALE && !hasTrns ? 1
                     : hasTrns || h.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                             h.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                         ? 4
                         : 3;
      const size_t pixels = size_t(h.width) * h.height;
      out.pixels.resize(pixels * size_t(out.channels));
      for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = rgba.data() + 4 * i;
        uint8_t* d = out.pixels.data() + i * size_t(out.channels);
        if (out.channels == 1) d[0] = s[1];  // grey: the green channel
        else memcpy(d, s, size_t(out.channels));
      }
      ok = true;
    }
  }
  // Reached on every path once the context exists; ok carries the only result out.
  spng_ctx_free(ctx);
  return ok;
}

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  // Big-endian, as PNG lengths and CRCs are: 0x0102 gives bytes 00 00 01 02.
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void PutChunk(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& data) {
  Put32(v, uint32_t(data.size()));
  // The CRC starts at the type field, just after the length written above.
  const size_t at = v.size();
  v.insert(v.end(), type, type + 4);
  v.insert(v.end(), data.begin(), data.end());
  // CRC-32 of the type plus the data; the length field is excluded.
  Put32(v, uint32_t(crc32(0, v.data() + at, uInt(data.size() + 4))));
}

uint8_t Paeth(int a, int b, int c) {
  // Ties go to a, then to b. With a = b = c = 10, p is 10 and all three distances are 0, so a is
  // chosen.
  const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

}  // namespace

std::vector<uint8_t> Write(const Recipe& s) {
  // Samples per pixel by colour type: 2 (truecolour) gives 3, 4 (grey with alpha) gives 2, 6 gives
  // 4, and any other type gives 1.
  const unsigned samples = s.colourType == 2 ? 3 : s.colourType == 4 ? 2 : s.colourType == 6 ? 4 : 1;
  // bpp is the filter's byte distance to the left neighbour, at least 1. Depth 16 with 4 samples
  // gives bits 64 and bpp 8; depth 2 grey gives bits 2 and bpp 1.
  const unsigned bits = samples * s.depth, bpp = bits < 8 ? 1 : bits / 8;
  uint32_t rnd = s.seed * 2654435761u + 1;
  // Linear congruential step that returns the upper 16 bits of the new state. rnd is shared, so
  // the number of samples drawn decides which palette bytes come later.
  auto next = [&] { return rnd = rnd * 1103515245u + 12345u, rnd >> 16; };
  static const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1}, dx[7] = {8, 8, 4, 4, 2, 2, 1},
                        dy[7] = {8, 8, 8, 4, 4, 2, 2};
  // The picture's samples, one 16-bit value each.
  const unsigned maxSample = (1u << s.depth) - 1;
  std::vector<uint16_t> px(size_t(s.width) * s.height * samples);
  for (size_t i = 0; i < px.size(); ++i) {
    unsigned v = next() & 0xFFFF;
    // Palette indices are reduced below paletteSize before the depth mask.
    if (s.colourType == 3) v %= s.paletteSize;
    px[i] = uint16_t(v & maxSample);
  }
  // For grey or truecolour with a key, pixels 0, 5, 10 and so on take the key. Each sample is read
  // as a big-endian 16-bit pair from the tRNS data and masked to the depth.
  if (!s.trns.empty() && (s.colourType == 0 || s.colourType == 2))
    for (size_t i = 0; i < size_t(s.width) * s.height; i += 5)
      for (unsigned k = 0; k < samples; ++k)
        px[i * samples + k] = uint16_t((s.trns[2 * k] << 8 | s.trns[2 * k + 1]) & maxSample);
  std::vector<uint8_t> stream;
  int filter = 0;
  // One pass, or seven when interlaced; each pass takes a start column, a start row and steps from
  // the tables.
  for (int pass = 0; pass < (s.interlaced ? 7 : 1); ++pass) {
    const uint32_t px0 = s.interlaced ? x0[pass] : 0, py0 = s.interlaced ? y0[pass] : 0;
    const uint32_t pdx = s.interlaced ? dx[pass] : 1, pdy = s.interlaced ? dy[pass] : 1;
    // A pass with no pixels writes no rows; for example, a 1 x 1 picture has pixels only in the
    // first pass.
    if (s.width <= px0 || s.height <= py0) continue;
    // Pass width is rounded up: width 5, in a pass starting at column 4 with step 8, gives (5 - 4
    // + 7) / 8 = 1.
    const uint32_t pw = (s.width - px0 + pdx - 1) / pdx;
    // Row bytes are rounded up: 3 pixels of 1-bit grey take 1 byte.
    const size_t rb = (size_t(pw) * bits + 7) / 8;
    // prev restarts as zeros in each pass, because the first row of a pass is filtered against an
    // all-zero row.
    std::vector<uint8_t> prev(rb, 0), row(rb);
    for (uint32_t y = py0; y < s.height; y += pdy) {
      // Cleared for each row because sub-byte samples are ORed in.
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t i = 0; i < pw; ++i)
        for (unsigned k = 0; k < samples; ++k) {
          const uint16_t v = px[(size_t(y) * s.width + px0 + i * pdx) * samples + k];
          const size_t bit = (size_t(i) * samples + k) * s.depth;
          if (s.depth == 16) {
            row[bit / 8] = uint8_t(v >> 8);
            row[bit / 8 + 1] = uint8_t(v);
          } else {
            // Packs from the high bit: a depth-2 sample at bit offset 2 is shifted left by 4.
            row[bit / 8] |= uint8_t(v << (8 - s.depth - bit % 8));
          }
        }
      // filter counts rows across all passes. With no recipe list, it cycles through types 0 to 4.
      const int f = s.filters.empty() ? filter % 5 : s.filters[size_t(filter) % s.filters.size()];
      // The bad row gets only the type byte 5; its bytes are still filtered with f.
      stream.push_back(uint8_t(filter++ == s.badFilterRow ? 5 : f));
      for (size_t i = 0; i < rb; ++i) {
        // a, b and c are the left, upper and upper-left bytes. Each is 0 before the row's first
        // bpp bytes or above the pass's first row.
        const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
        const int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : Paeth(a, b, c);
        // The uint8_t cast wraps mod 256, which matches PNG's byte arithmetic.
        stream.push_back(uint8_t(row[i] - pred));
      }
      prev = row;
    }
  }
  // The extra zeros sit inside the compressed stream, after the last row's bytes.
  stream.insert(stream.end(), s.extraBytes, 0);
  uLongf zn = compressBound(uLong(stream.size()));
  std::vector<uint8_t> z(zn);
  // Level 6. zn shrinks to the compressed length, which the resize keeps.
  compress2(z.data(), &zn, stream.data(), uLong(stream.size()), 6);
  z.resize(zn);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, s.width);
  Put32(ihdr, s.height);
  ihdr.insert(ihdr.end(), {uint8_t(s.depth), uint8_t(s.colourType), 0, 0, uint8_t(s.interlaced ? 1 : 0)});
  PutChunk(file, "IHDR", ihdr);
  PutChunk(file, "tEXt", {'a', 0, 'b'});
  // PLTE bytes come from the generator after every sample has been drawn, 3 per entry.
  if (s.colourType == 3) {
    std::vector<uint8_t> plte;
    for (unsigned i = 0; i < s.paletteSize * 3; ++i) plte.push_back(uint8_t(next()));
    PutChunk(file, "PLTE", plte);
  }
  if (!s.trns.empty()) PutChunk(file, "tRNS", s.trns);
  // IDAT pieces are idatSize bytes, with a shorter last piece: 130 bytes at 61 give 61, 61 and 8.
  for (size_t at = 0; at < z.size(); at += s.idatSize)
    PutChunk(file, "IDAT", std::vector<uint8_t>(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + s.idatSize))));
  // An ancillary chunk after the IDATs and before IEND.
  PutChunk(file, "tIME", {7, 234, 1, 2, 3, 4, 5});
  PutChunk(file, "IEND", {});
  return file;
}

std::vector<ChunkAt> Chunks(const std::vector<uint8_t>& f) {
  std::vector<ChunkAt> out;
  // Starts after the 8-byte signature. Each chunk needs 12 bytes beyond its data: length, type and
  // CRC.
  for (size_t at = 8; at + 12 <= f.size();) {
    const uint32_t n = uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
    // Stops at a length that runs past the end, and no later chunks are listed. The check is a
    // subtraction so that a huge length cannot overflow at + n; the loop condition keeps the
    // subtraction from going below zero.
    if (n > f.size() - at - 12) break;
    // offset is that of the length field; the type is the 4 bytes after it.
    out.push_back({at, std::string(f.begin() + long(at) + 4, f.begin() + long(at) + 8), n});
    at += size_t(n) + 12;
  }
  return out;
}

void FixCrc(std::vector<uint8_t>& f, size_t at) {
  // Takes the length from the file itself, so the whole chunk at offset must lie inside f.
  const uint32_t n = uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
  const uint32_t c = uint32_t(crc32(0, f.data() + at + 4, uInt(n + 4)));
  // Writes the CRC of type plus data, big-endian, just after the data at offset + 8 + n.
  for (int k = 0; k < 4; ++k) f[at + 8 + n + size_t(k)] = uint8_t(c >> (24 - 8 * k));
}

}  // namespace pngref
