// GIF: the first picture of the file on its logical screen. A single image is
// decoded row by row by a streaming LZW decoder; rows not asked are decoded
// and dropped, and an interlaced image keeps only the rows asked. A picture
// made of several image blocks is composed on the screen rows asked. The blocks are walked to the
// trailer up front, to count the images and to refuse a truncated file.
#include <string.h>

#include <array>
#include <vector>

#include "bytereader.h"
#include "common.h"
#include "imgrows.h"
#include "lzw.h"

namespace imgcodecs {
namespace {

// Largest logical screen, in pixels: the image library composes frames on it.
constexpr uint64_t kMaxScreenPixels = 16ull * 1024 * 1024;

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Skips a chain of data sub-blocks up to and including the terminator.
bool SkipSubBlocks(ByteReader& r) {
  for (;;) {
    uint8_t n;
    if (!r.u8(n)) return false;
    if (n == 0) return true;
    if (!r.skip(n)) return false;
  }
}

// GIF's codes: least significant bit first, from the image data
// sub-blocks taken one after the other.
class GifBits {
 public:
  explicit GifBits(ByteReader& r) : r_(&r) {}
  IMGCODECS_ALWAYS_INLINE bool Code(int width, int& code) {
    while (count_ < width) {
      if (left_ == 0 && !NextBlock()) return false;
      // Whole bytes of the current sub-block, as many as fit.
      while (left_ > 0 && count_ <= 56) {
        bits_ |= uint64_t(*p_++) << count_;
        --left_;
        count_ += 8;
      }
    }
    code = int(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return true;
  }

 private:
  // The next sub-block; false at the terminator or the end of the file.
  bool NextBlock() {
    uint8_t n;
    if (ended_ || !r_->u8(n) || n == 0) {
      ended_ = true;
      return false;
    }
    left_ = n < r_->remaining() ? n : unsigned(r_->remaining());
    p_ = r_->here();
    r_->skip(left_);
    if (left_ == 0) ended_ = true;
    return left_ > 0;
  }

  ByteReader* r_;
  const uint8_t* p_ = nullptr;
  unsigned left_ = 0;
  bool ended_ = false;
  uint64_t bits_ = 0;
  int count_ = 0;
};

class Lzw {
 public:
  Lzw(ByteReader& r, int minSize) : bits_(r), lzw_(minSize, 0) {}
  IMGCODECS_NOINLINE bool Fill(uint8_t* out, size_t n) { return lzw_.Emit<true>(bits_, out, n); }
  IMGCODECS_NOINLINE bool Skip(size_t n) { return lzw_.Emit<false>(bits_, nullptr, n); }

 private:
  GifBits bits_;
  LzwDecoder lzw_;
};

// One image block of the first picture, as its descriptor, colour table and
// graphic control extension give it.
struct GifImage {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  const uint8_t* table = nullptr;  // RGB triples, local or global
  unsigned tableSize = 0;
  bool transparent = false;
  unsigned transparentIndex = 0;
  int disposal = 0;
  size_t dataAt = 0;  // the LZW minimum code size's byte is just before
  int minSize = 8;
};

// Index to RGBA: outside the table, or the transparent index, is clear.
void ColourMap(const GifImage& im, std::array<std::array<uint8_t, 4>, 256>& colours) {
  for (unsigned i = 0; i < 256; ++i) {
    const bool inTable = i < im.tableSize;
    const bool clear = !inTable || (im.transparent && i == im.transparentIndex);
    const uint8_t* c = inTable ? im.table + 3 * i : nullptr;
    colours[i] = {c ? c[0] : uint8_t(0), c ? c[1] : uint8_t(0), c ? c[2] : uint8_t(0),
                  clear ? uint8_t(0) : uint8_t(255)};
  }
}

class GifRows : public RowDecoder {
 public:
  GifRows(const uint8_t* data, size_t size) : r_(data, size) {}

  // The first picture is the first image block and the blocks that follow
  // it with no delay between them (images with several colour tables are
  // written so), composed as an animation composes them; frameCount counts
  // the pictures so made.
  CodecStatus Open(int* frameCount) {
    const uint8_t* h = r_.take(13);
    if (!h) return CodecStatus::Truncated;
    if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F' || h[3] != '8' || (h[4] != '7' && h[4] != '9') || h[5] != 'a')
      return CodecStatus::Malformed;
    const unsigned sw = Le16(h + 6), sh = Le16(h + 8), flags = h[10];
    if (sw == 0 || sh == 0) return CodecStatus::Malformed;
    if (uint64_t(sw) * sh > kMaxScreenPixels) return CodecStatus::TooLarge;
    const uint8_t* global = nullptr;
    unsigned globalSize = 0;
    if (flags & 0x80 && !ReadTable(flags, global, globalSize)) return CodecStatus::Truncated;
    // The graphic control extension before the next image.
    bool transparent = false;
    unsigned transparentIndex = 0, delay = 0;
    int disposal = 0;
    int images = 0, pictures = 0;
    bool grouping = true, delayBefore = true;
    uint64_t groupPixels = 0;
    for (;;) {
      uint8_t b;
      if (!r_.u8(b)) return CodecStatus::Truncated;
      if (b == 0x3B) break;
      if (b == 0x21) {
        uint8_t label;
        if (!r_.u8(label)) return CodecStatus::Truncated;
        if (label == 0xF9) {
          const uint8_t* g = r_.at(r_.pos(), 5);
          if (g && g[0] >= 4) {
            transparent = g[1] & 1;
            disposal = (g[1] >> 2) & 7;
            delay = Le16(g + 2);
            transparentIndex = g[4];
          }
        }
        if (!SkipSubBlocks(r_)) return CodecStatus::Truncated;
        continue;
      }
      if (b != 0x2C) return CodecStatus::Malformed;
      const uint8_t* d = r_.take(9);
      if (!d) return CodecStatus::Truncated;
      GifImage im;
      im.table = global;
      im.tableSize = globalSize;
      if (d[8] & 0x80 && !ReadTable(d[8], im.table, im.tableSize)) return CodecStatus::Truncated;
      uint8_t minSize;
      if (!r_.u8(minSize)) return CodecStatus::Truncated;
      im.left = Le16(d);
      im.top = Le16(d + 2);
      im.width = Le16(d + 4);
      im.height = Le16(d + 6);
      im.interlaced = d[8] & 0x40;
      im.transparent = transparent;
      im.transparentIndex = transparentIndex;
      im.disposal = disposal;
      im.dataAt = r_.pos();
      im.minSize = minSize;
      // Codes of up to 12 bits leave room for literals of up to 11.
      const bool valid = im.width != 0 && im.height != 0 && minSize >= 1 && minSize <= 11;
      if (images == 0) {
        if (!valid) return CodecStatus::Malformed;
        if (uint64_t(im.width) * im.height > kMaxPixels) return CodecStatus::TooLarge;
      }
      // A damaged block, or one past what one picture may cost, ends the first
      // picture with what came before it.
      groupPixels += uint64_t(im.width) * im.height;
      if (grouping && (images == 0 || (valid && groupPixels <= kMaxPixels))) group_.push_back(im);
      else grouping = false;
      if (delayBefore) ++pictures;
      delayBefore = delay != 0;
      if (delay != 0) grouping = false;
      transparent = false;
      transparentIndex = 0;
      delay = 0;
      disposal = 0;
      ++images;
      if (!SkipSubBlocks(r_)) return CodecStatus::Truncated;
    }
    if (images == 0) return CodecStatus::Truncated;
    if (frameCount) *frameCount = pictures;
    width = int(sw);
    height = int(sh);
    channels = 4;
    fileBitCount = 8;
    const GifImage& first = group_[0];
    left_ = first.left;
    top_ = first.top;
    fw_ = first.width;
    fh_ = first.height;
    interlaced_ = first.interlaced;
    ColourMap(first, colours_);
    data_.seek(first.dataAt);
    lzw_ = std::make_unique<Lzw>(data_, first.minSize);
    if (group_.size() == 1) line_.resize(fw_);
    return CodecStatus::Ok;
  }

  void Plan(const std::vector<bool>& wanted) override { wanted_ = wanted; }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= uint32_t(height) || (started_ && y <= last_)) return CodecStatus::Malformed;
    started_ = true;
    last_ = y;
    const unsigned w = unsigned(width);
    if (group_.size() > 1) {
      if (!composed_) composeStatus_ = Compose();
      if (composeStatus_ != CodecStatus::Ok) return composeStatus_;
      if (keptIndex_[y] == kNotKept) return CodecStatus::Malformed;  // not planned
      memcpy(dst, canvas_.data() + size_t(keptIndex_[y]) * w * 4, size_t(w) * 4);
      return CodecStatus::Ok;
    }
    for (unsigned x = 0; x < w; ++x) dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = dst[4 * x + 3] = 0;
    if (y < top_ || y - top_ >= fh_ || left_ >= w) return CodecStatus::Ok;
    const uint32_t fy = y - top_;
    const uint8_t* indexes;
    if (interlaced_) {
      if (!deinterlaced_) deinterlaceStatus_ = Deinterlace();
      if (deinterlaceStatus_ != CodecStatus::Ok) return deinterlaceStatus_;
      if (keptIndex_[fy] == kNotKept) return CodecStatus::Malformed;  // not planned
      indexes = kept_.data() + size_t(keptIndex_[fy]) * fw_;
    } else {
      if (fy > nextFrameRow_ && !lzw_->Skip(size_t(fy - nextFrameRow_) * fw_)) return CodecStatus::Truncated;
      if (!lzw_->Fill(line_.data(), fw_)) return CodecStatus::Truncated;
      nextFrameRow_ = fy + 1;
      indexes = line_.data();
    }
    const unsigned n = fw_ < w - left_ ? fw_ : w - left_;
    uint8_t* d = dst + size_t(left_) * 4;
    for (unsigned x = 0; x < n; ++x, d += 4) {
      const auto& c = colours_[indexes[x]];
      d[0] = c[0];
      d[1] = c[1];
      d[2] = c[2];
      d[3] = c[3];
    }
    return CodecStatus::Ok;
  }

  CodecStatus Finish() override {
    if (group_.size() > 1) {
      if (!composed_) composeStatus_ = Compose();
      return composeStatus_;
    }
    if (interlaced_) {
      if (!deinterlaced_) deinterlaceStatus_ = Deinterlace();
      return deinterlaceStatus_;
    }
    if (nextFrameRow_ < fh_ && !lzw_->Skip(size_t(fh_ - nextFrameRow_) * fw_)) return CodecStatus::Truncated;
    nextFrameRow_ = fh_;
    return CodecStatus::Ok;
  }

 private:
  bool ReadTable(unsigned flags, const uint8_t*& table, unsigned& size) {
    const unsigned n = 2u << (flags & 7);
    const uint8_t* p = r_.take(uint64_t(n) * 3);
    if (!p) return false;
    table = p;
    size = n;
    return true;
  }

  bool WantedScreenRow(uint64_t y) const {
    if (y >= uint64_t(height)) return false;
    return wanted_.empty() || (y < wanted_.size() && wanted_[size_t(y)]);
  }
  bool Wanted(uint32_t fy) const { return WantedScreenRow(uint64_t(top_) + fy); }

  // The whole interlaced image, in its four passes; the rows asked are kept.
  CodecStatus Deinterlace() {
    deinterlaced_ = true;
    uint32_t count = 0;
    try {
      keptIndex_.assign(fh_, kNotKept);
      for (uint32_t fy = 0; fy < fh_; ++fy)
        if (Wanted(fy)) keptIndex_[fy] = count++;
      kept_.assign(size_t(count) * fw_, 0);
    } catch (...) {
      return CodecStatus::TooLarge;
    }
    static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (uint32_t fy = kStart[pass]; fy < fh_; fy += kStep[pass]) {
        const bool ok = Wanted(fy) ? lzw_->Fill(kept_.data() + size_t(keptIndex_[fy]) * fw_, fw_) : lzw_->Skip(fw_);
        if (!ok) return CodecStatus::Truncated;
      }
    return CodecStatus::Ok;
  }

  // The blocks of the first picture drawn one after the other on the screen
  // rows asked (transparent where none draws), each disposed of as its
  // graphic control extension says before the next is drawn.
  CodecStatus Compose() {
    composed_ = true;
    const size_t w = size_t(width);
    uint32_t count = 0;
    std::vector<uint8_t> saved, line;
    try {
      keptIndex_.assign(size_t(height), kNotKept);
      for (uint32_t y = 0; y < uint32_t(height); ++y)
        if (WantedScreenRow(y)) keptIndex_[y] = count++;
      canvas_.assign(size_t(count) * w * 4, 0);
    } catch (...) {
      return CodecStatus::TooLarge;
    }
    // The screen rows an image covers, clipped: x in [x0, x1).
    auto clip = [&](const GifImage& im, uint32_t& x0, uint32_t& x1) {
      x0 = im.left < w ? im.left : uint32_t(w);
      x1 = uint64_t(im.left) + im.width < w ? im.left + im.width : uint32_t(w);
    };
    std::array<std::array<uint8_t, 4>, 256> colours;
    const GifImage* previous = nullptr;
    for (const GifImage& im : group_) {
      if (previous && previous->disposal == 2) {
        uint32_t x0, x1;
        clip(*previous, x0, x1);
        for (uint64_t y = previous->top; y < uint64_t(previous->top) + previous->height && y < uint64_t(height); ++y)
          if (keptIndex_[size_t(y)] != kNotKept && x1 > x0)
            memset(canvas_.data() + (size_t(keptIndex_[size_t(y)]) * w + x0) * 4, 0, size_t(x1 - x0) * 4);
      } else if (previous && previous->disposal == 3 && !saved.empty()) {
        canvas_ = saved;
      }
      try {
        if (im.disposal == 3) saved = canvas_;
        line.resize(im.width);
      } catch (...) {
        return CodecStatus::TooLarge;
      }
      ColourMap(im, colours);
      ByteReader data(r_);
      data.seek(im.dataAt);
      std::unique_ptr<Lzw> lzw;
      try {
        lzw = std::make_unique<Lzw>(data, im.minSize);
      } catch (...) {
        return CodecStatus::TooLarge;
      }
      uint32_t x0, x1;
      clip(im, x0, x1);
      auto row = [&](uint32_t fy) {
        const uint64_t y = uint64_t(im.top) + fy;
        if (!WantedScreenRow(y)) return lzw->Skip(im.width);
        if (!lzw->Fill(line.data(), im.width)) return false;
        uint8_t* d = canvas_.data() + (size_t(keptIndex_[size_t(y)]) * w + x0) * 4;
        for (uint32_t x = x0; x < x1; ++x, d += 4) {
          const auto& c = colours[line[x - im.left]];
          if (c[3]) memcpy(d, c.data(), 4);
        }
        return true;
      };
      if (im.interlaced) {
        static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (uint32_t fy = kStart[pass]; fy < im.height; fy += kStep[pass])
            if (!row(fy)) return CodecStatus::Truncated;
      } else {
        for (uint32_t fy = 0; fy < im.height; ++fy)
          if (!row(fy)) return CodecStatus::Truncated;
      }
      previous = &im;
    }
    return CodecStatus::Ok;
  }

  ByteReader r_;
  ByteReader data_{r_};
  std::vector<GifImage> group_;
  std::array<std::array<uint8_t, 4>, 256> colours_{};
  uint32_t left_ = 0, top_ = 0, fw_ = 0, fh_ = 0;
  bool interlaced_ = false;
  std::unique_ptr<Lzw> lzw_;
  std::vector<uint8_t> line_, kept_, canvas_;
  std::vector<uint32_t> keptIndex_;
  std::vector<bool> wanted_;
  static constexpr uint32_t kNotKept = UINT32_MAX;
  bool deinterlaced_ = false, composed_ = false;
  CodecStatus deinterlaceStatus_ = CodecStatus::Ok, composeStatus_ = CodecStatus::Ok;
  uint32_t nextFrameRow_ = 0;
  bool started_ = false;
  uint32_t last_ = 0;
};

}  // namespace

CodecStatus OpenGifRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out, int* frameCount) {
  if (frameCount) *frameCount = 0;
  return RunOpen(out, [&] {
    auto d = std::make_unique<GifRows>(data, size);
    const CodecStatus st = d->Open(frameCount);
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

}  // namespace imgcodecs
