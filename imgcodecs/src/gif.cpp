// GIF: the first image of the file on its logical screen, decoded row by row
// by a streaming LZW decoder; rows not asked are decoded and dropped, and an
// interlaced image keeps only the rows asked. The blocks are walked to the
// trailer up front, to count the images and to refuse a truncated file.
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

class GifRows : public RowDecoder {
 public:
  GifRows(const uint8_t* data, size_t size) : r_(data, size) {}

  CodecStatus Open(int* frameCount) {
    const uint8_t* h = r_.take(13);
    if (!h) return CodecStatus::Truncated;
    if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F' || h[3] != '8' || (h[4] != '7' && h[4] != '9') || h[5] != 'a')
      return CodecStatus::Malformed;
    const unsigned sw = Le16(h + 6), sh = Le16(h + 8), flags = h[10];
    if (sw == 0 || sh == 0) return CodecStatus::Malformed;
    if (uint64_t(sw) * sh > kMaxScreenPixels) return CodecStatus::TooLarge;
    if (flags & 0x80 && !ReadTable(flags, global_)) return CodecStatus::Truncated;
    bool transparent = false;
    unsigned transparentIndex = 0;
    int images = 0;
    for (;;) {
      uint8_t b;
      if (!r_.u8(b)) return CodecStatus::Truncated;
      if (b == 0x3B) break;
      if (b == 0x21) {
        uint8_t label;
        if (!r_.u8(label)) return CodecStatus::Truncated;
        if (label == 0xF9 && images == 0) {
          const uint8_t* g = r_.at(r_.pos(), 5);
          if (g && g[0] >= 4) {
            transparent = g[1] & 1;
            transparentIndex = g[4];
          }
        }
        if (!SkipSubBlocks(r_)) return CodecStatus::Truncated;
        continue;
      }
      if (b != 0x2C) return CodecStatus::Malformed;
      const uint8_t* d = r_.take(9);
      if (!d) return CodecStatus::Truncated;
      std::vector<std::array<uint8_t, 3>> local;
      if (d[8] & 0x80 && !ReadTable(d[8], local)) return CodecStatus::Truncated;
      uint8_t minSize;
      if (!r_.u8(minSize)) return CodecStatus::Truncated;
      if (images == 0) {
        left_ = Le16(d);
        top_ = Le16(d + 2);
        fw_ = Le16(d + 4);
        fh_ = Le16(d + 6);
        interlaced_ = d[8] & 0x40;
        if (fw_ == 0 || fh_ == 0 || minSize < 1 || minSize > 8) return CodecStatus::Malformed;
        if (uint64_t(fw_) * fh_ > kMaxPixels) return CodecStatus::TooLarge;
        const auto& table = (d[8] & 0x80) ? local : global_;
        // Index to RGBA: outside the table, or the transparent index, is clear.
        for (unsigned i = 0; i < 256; ++i) {
          const bool inTable = i < table.size();
          const bool clear = !inTable || (transparent && i == transparentIndex);
          colours_[i] = {inTable ? table[i][0] : uint8_t(0), inTable ? table[i][1] : uint8_t(0),
                         inTable ? table[i][2] : uint8_t(0), clear ? uint8_t(0) : uint8_t(255)};
        }
        dataAt_ = r_.pos();
        minSize_ = minSize;
      }
      ++images;
      if (!SkipSubBlocks(r_)) return CodecStatus::Truncated;
    }
    if (images == 0) return CodecStatus::Truncated;
    if (frameCount) *frameCount = images;
    width = int(sw);
    height = int(sh);
    channels = 4;
    fileBitCount = 8;
    data_.seek(dataAt_);
    lzw_ = std::make_unique<Lzw>(data_, minSize_);
    line_.resize(fw_);
    return CodecStatus::Ok;
  }

  void Plan(const std::vector<bool>& wanted) override { wanted_ = wanted; }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (y >= uint32_t(height) || (started_ && y <= last_)) return CodecStatus::Malformed;
    started_ = true;
    last_ = y;
    const unsigned w = unsigned(width);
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
    if (interlaced_) {
      if (!deinterlaced_) deinterlaceStatus_ = Deinterlace();
      return deinterlaceStatus_;
    }
    if (nextFrameRow_ < fh_ && !lzw_->Skip(size_t(fh_ - nextFrameRow_) * fw_)) return CodecStatus::Truncated;
    nextFrameRow_ = fh_;
    return CodecStatus::Ok;
  }

 private:
  bool ReadTable(unsigned flags, std::vector<std::array<uint8_t, 3>>& table) {
    const unsigned n = 2u << (flags & 7);
    const uint8_t* p = r_.take(uint64_t(n) * 3);
    if (!p) return false;
    table.resize(n);
    for (unsigned i = 0; i < n; ++i) table[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    return true;
  }

  bool Wanted(uint32_t fy) const {
    const uint64_t y = uint64_t(top_) + fy;
    if (y >= uint64_t(height)) return false;
    return wanted_.empty() || (y < wanted_.size() && wanted_[size_t(y)]);
  }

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

  ByteReader r_;
  ByteReader data_{r_};
  std::vector<std::array<uint8_t, 3>> global_;
  std::array<std::array<uint8_t, 4>, 256> colours_{};
  uint32_t left_ = 0, top_ = 0, fw_ = 0, fh_ = 0;
  bool interlaced_ = false;
  size_t dataAt_ = 0;
  int minSize_ = 8;
  std::unique_ptr<Lzw> lzw_;
  std::vector<uint8_t> line_, kept_;
  std::vector<uint32_t> keptIndex_;
  std::vector<bool> wanted_;
  static constexpr uint32_t kNotKept = UINT32_MAX;
  bool deinterlaced_ = false;
  CodecStatus deinterlaceStatus_ = CodecStatus::Ok;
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
