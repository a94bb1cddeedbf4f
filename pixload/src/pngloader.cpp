// PNG through libspng, decoded row by row from the mapped file straight into
// the fitter: no whole picture is held. An interlaced picture is decoded
// pass by pass into the rows the fitter will ask for, the others dropped.
#include <spng.h>

#include <memory>
#include <vector>

#include "dib.h"
#include "fileread.h"
#include "loaders.h"

namespace pixload {

namespace {

struct SpngFree {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// Bits per pixel as the file stores them, reported as the WIC decoder
// reported them: transparency by tRNS counts as an alpha channel.
int StoredBits(const spng_ihdr& h, bool trns) {
  const int d = h.bit_depth;
  switch (h.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return trns ? 4 * (d == 16 ? 16 : 8) : d;
    case SPNG_COLOR_TYPE_INDEXED: return d;
    case SPNG_COLOR_TYPE_TRUECOLOR: return trns ? 4 * (d == 16 ? 16 : 8) : 3 * d;
    default: return 4 * (d == 16 ? 16 : 8);  // grey or colour with alpha
  }
}

// 8-bit RGB and RGBA pictures are decoded in their own layout (no
// conversion pass in libspng); every other kind as 8-bit RGBA.
int DecodeFormat(const spng_ihdr& h, bool trns) {
  const bool native = h.bit_depth == 8 && ((h.color_type == SPNG_COLOR_TYPE_TRUECOLOR && !trns) ||
                                           h.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  return native ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
}

class PngSource : public RowSource {
 public:
  PngSource(spng_ctx* ctx, const spng_ihdr& h, bool grey, bool alpha, int format)
      : ctx_(ctx),
        interlaced_(h.interlace_method != 0),
        step_(format == SPNG_FMT_PNG && h.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4),
        rgba_(size_t(h.width) * size_t(step_)) {
    width = int(h.width);
    height = int(h.height);
    channels = grey ? 1 : alpha ? 4 : 3;
  }

  void Plan(const std::vector<bool>& wanted) override {
    if (!interlaced_) return;
    // Every pass writes its pixels into the full-width rows it touches.
    index_.assign(size_t(height), -1);
    size_t n = 0;
    for (size_t y = 0; y < wanted.size(); ++y)
      if (wanted[y]) index_[y] = int(n++);
    kept_.assign(n * rgba_.size(), 0);
  }

  bool ReadRow(int y, uint8_t* dst) override {
    const uint8_t* src;
    if (interlaced_) {
      if (!decoded_ && !DecodeAll()) return false;
      if (index_.empty() || index_[size_t(y)] < 0) return false;
      src = kept_.data() + size_t(index_[size_t(y)]) * rgba_.size();
    } else {
      for (; next_ <= y; ++next_)
        if (!DecodeNext()) return false;
      src = rgba_.data();
    }
    // R,G,B[,A] to grey, blue-green-red or blue-green-red-alpha.
    for (int x = 0; x < width; ++x, src += step_) {
      if (channels == 1) {
        dst[x] = src[1];
        continue;
      }
      uint8_t* d = dst + size_t(x) * size_t(channels);
      d[0] = src[2];
      d[1] = src[1];
      d[2] = src[0];
      if (channels == 4) d[3] = src[3];
    }
    return true;
  }

  // The rows the fitter did not ask, so that a truncated file is refused,
  // then the chunks after the picture data: reading on is what checks the
  // CRC of the last IDAT chunk. A file that simply ends there is let be.
  bool Finish() {
    if (interlaced_) {
      if (!decoded_ && !DecodeAll()) return false;
    } else {
      for (; next_ < height; ++next_)
        if (!DecodeNext()) return false;
    }
    const int r = spng_decode_chunks(ctx_);
    return r == 0 || r == SPNG_IO_EOF;
  }

 private:
  // Row next_ into rgba_; spng_decode_row answers SPNG_EOI with the last row.
  bool DecodeNext() {
    const int r = spng_decode_row(ctx_, rgba_.data(), rgba_.size());
    return r == 0 || (r == SPNG_EOI && next_ == height - 1);
  }

  bool DecodeAll() {
    decoded_ = true;
    for (;;) {
      spng_row_info ri;
      if (spng_get_row_info(ctx_, &ri) != 0) return false;
      const uint32_t row = ri.row_num;
      uint8_t* out = rgba_.data();
      if (row < uint32_t(height) && !index_.empty() && index_[row] >= 0)
        out = kept_.data() + size_t(index_[row]) * rgba_.size();
      const int r = spng_decode_row(ctx_, out, rgba_.size());
      if (r == SPNG_EOI) return true;
      if (r != 0) return false;
    }
  }

  spng_ctx* ctx_;
  bool interlaced_;
  int step_;  // bytes a decoded pixel
  bool decoded_ = false;
  int next_ = 0;
  std::vector<uint8_t> rgba_;
  std::vector<int> index_;
  std::vector<uint8_t> kept_;
};

}  // namespace

MemHandle LoadPng(const char* path, const DibLoadRequest* request, DibImageInfo* info) {
  try {
    MappedFile file;
    if (!file.Open(path)) return 0;
    // The chunk CRCs refuse damaged picture data (see Finish), so the zlib
    // stream's own Adler-32 over every inflated byte (a tenth of the work on
    // a photograph) is not computed again.
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
    if (!ctx || spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0) return 0;
    // Chunks the picture does not need are kept to a sane size.
    spng_set_chunk_limits(ctx.get(), 64u << 20, 64u << 20);
    spng_ihdr h;
    if (spng_get_ihdr(ctx.get(), &h) != 0 || h.width == 0 || h.height == 0 ||
        uint64_t(h.width) * h.height > uint64_t(kMaxDecodedPixels))
      return 0;
    spng_trns trns;
    const bool hasTrns = spng_get_trns(ctx.get(), &trns) == 0;
    const bool grey = h.color_type == SPNG_COLOR_TYPE_GRAYSCALE && !hasTrns;
    const bool alpha = hasTrns || h.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                       h.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int fw = 0, fh = 0;
    if (!FittedSize(h.width, h.height, BoxOf(request), grey ? 8 : 24, &fw, &fh)) return 0;
    const int format = DecodeFormat(h, hasTrns);
    if (spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE) != 0)
      return 0;
    PngSource source(ctx.get(), h, grey, alpha, format);
    const MemHandle dib = BuildPackedDib(source, fw, fh);
    if (!dib) return 0;
    if (!source.Finish()) {
      ZoMemFree(dib);
      return 0;
    }
    FillInfo(info, h.width, h.height, StoredBits(h, hasTrns), 0);
    return dib;
  } catch (...) {
    return 0;
  }
}

}  // namespace pixload
