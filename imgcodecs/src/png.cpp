// PNG, row by row: the picture data is inflated as it is read and each row
// unfiltered in place over the one before; only the rows asked are converted.
// An interlaced picture is decoded whole at the first row asked, keeping just
// the planned rows and columns.
#include <string.h>

#include <memory>
#include <utility>
#include <new>
#include <vector>

#include "imgrows.h"
#include "inflate.h"
#include "pngchunks.h"
#include "pngfilter.h"
#include "pnginfo.h"
#include "pngpixels.h"

namespace imgcodecs {
namespace {

// Bits a pixel as the file stores them, transparency by tRNS counted as an
// alpha channel (what the image library reports).
int StoredBits(const PngInfo& f) {
  const int wide = f.depth == 16 ? 16 : 8;
  switch (f.colourType) {
    case 0: return f.hasTrns ? 4 * wide : int(f.depth);
    case 3: return int(f.depth);
    case 2: return f.hasTrns ? 4 * wide : 3 * int(f.depth);
    default: return 4 * wide;
  }
}

struct Pass {
  uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

inline uint32_t Span(uint32_t size, uint32_t start, uint32_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

constexpr uint32_t kNone = UINT32_MAX;

class PngRows : public RowDecoder {
 public:
  PngRows(const uint8_t* data, size_t size) : chunks_(data, size) {}

  CodecStatus Open(InflateAhead* ahead) {
    CodecStatus st = chunks_.ReadHeader(info_);
    if (st != CodecStatus::Ok) return st;
    width = int(info_.width);
    height = int(info_.height);
    channels = info_.Channels();
    fileBitCount = StoredBits(info_);
    rowBytes_ = size_t(info_.RowBytes(info_.width));
    unit_ = info_.FilterUnit();
    uint64_t total = 0;
    if (info_.interlaced) {
      for (const Pass& p : kAdam7) {
        const uint32_t pw = Span(info_.width, p.x0, p.dx), ph = Span(info_.height, p.y0, p.dy);
        if (pw && ph) total += uint64_t(ph) * (1 + info_.RowBytes(pw));
      }
    } else {
      total = uint64_t(info_.height) * (1 + rowBytes_);
    }
    if (ahead) ahead_ = ahead->Wrap(inflater_, total);
    in_ = ahead_ ? ahead_.get() : static_cast<InflatedBytes*>(&inflater_);
    return CodecStatus::Ok;
  }

  void Plan(const std::vector<bool>& wanted) override { wantedRows_ = wanted; }
  void PlanColumns(const std::vector<bool>& wanted) override { wantedCols_ = wanted; }

  CodecStatus ReadRow(uint32_t y, uint8_t* dst) override {
    if (error_ != CodecStatus::Ok) return error_;
    if (y >= info_.height || (started_ && y <= last_) || finished_) return CodecStatus::Malformed;
    started_ = true;
    last_ = y;
    if (rows_.empty() && (error_ = Start()) != CodecStatus::Ok) return error_;
    if (info_.interlaced) {
      if (!decoded_) error_ = Guard([&] { return DecodeInterlaced(); });
      if (error_ != CodecStatus::Ok) return error_;
      return CopyKept(y, dst);
    }
    for (; next_ <= y; ++next_)
      if ((error_ = NextRow(rowBytes_, next_ + 1 < info_.height)) != CodecStatus::Ok) return error_;
    ConvertPngPixels(info_, Above(), info_.width, dst);
    return CodecStatus::Ok;
  }

  CodecStatus Finish() override {
    if (error_ != CodecStatus::Ok || finished_) return error_;
    finished_ = true;
    if (rows_.empty() && (error_ = Start()) != CodecStatus::Ok) return error_;
    if (info_.interlaced) {
      if (!decoded_) error_ = Guard([&] { return DecodeInterlaced(); });
    } else {
      // The rows not asked need only their filter types checked.
      for (; next_ < info_.height && error_ == CodecStatus::Ok; ++next_) {
        if (held_ == Held::None) error_ = in_->Read(cur_, rowBytes_ + 1);
        held_ = Held::None;
        if (error_ == CodecStatus::Ok && cur_[0] > 4) error_ = CodecStatus::Malformed;
      }
    }
    if (error_ != CodecStatus::Ok) return error_;
    // What follows the picture's bytes in the stream is not looked at (a
    // stream with more data, or without its end, is let be, as other PNG
    // readers let it be); an inflater running ahead is stopped first, since
    // only then may the chunks be walked here, and its failure is ours.
    if (ahead_ && (error_ = ahead_->Finish()) != CodecStatus::Ok) return error_;
    return error_ = chunks_.Finish();
  }

 private:
  template <typename Body>
  static CodecStatus Guard(Body body) {
    try {
      return body();
    } catch (...) {
      return CodecStatus::TooLarge;
    }
  }

  // Three rows, each after its filter type byte: the one above (zeros
  // above the first row), the one being read and one read ahead. Made at the
  // first row asked, so that opening a picture costs little.
  CodecStatus Start() {
    return Guard([&] {
      rows_.assign(3 * (rowBytes_ + 1), 0);
      up_ = rows_.data();
      cur_ = up_ + rowBytes_ + 1;
      spare_ = cur_ + rowBytes_ + 1;
      return CodecStatus::Ok;
    });
  }

  // The row last unfiltered.
  const uint8_t* Above() const { return up_ + 1; }

  // The next row of n bytes read, unfiltered and made the one above. Two
  // Paeth rows in a row are unfiltered together (when another row of the
  // same width follows); the second is then held for the next call.
  CodecStatus NextRow(size_t n, bool another) {
    uint8_t* row = cur_;
    if (held_ == Held::None) {
      const CodecStatus st = in_->Read(row, n + 1);
      if (st != CodecStatus::Ok) return st;
    }
    if (held_ != Held::Unfiltered) {
      const uint8_t* above = up_ + 1;
      held_ = Held::None;
      if (row[0] == 4 && another) {
        uint8_t* second = spare_;
        const CodecStatus st = in_->Read(second, n + 1);
        if (st != CodecStatus::Ok) return st;
        if (second[0] == 4) {
          UnfilterPaethPair(row + 1, second + 1, above, n, unit_);
          held_ = Held::Unfiltered;
        } else {
          Unfilter(4, row + 1, above, n, unit_);
          held_ = Held::Filtered;
        }
      } else if (!Unfilter(row[0], row + 1, above, n, unit_)) {
        return CodecStatus::Malformed;
      }
    } else {
      held_ = Held::None;
    }
    // The row made is the one above; the row held (if any) becomes current.
    uint8_t* freed = up_;
    up_ = cur_;
    if (held_ != Held::None) {
      cur_ = spare_;
      spare_ = freed;
    } else {
      cur_ = freed;
    }
    return CodecStatus::Ok;
  }

  // Every pass of the picture; the planned rows x columns are kept.
  CodecStatus DecodeInterlaced() {
    decoded_ = true;
    const uint32_t w = info_.width, h = info_.height;
    const size_t ch = size_t(channels);
    rowIndex_.assign(h, kNone);
    uint32_t nRows = 0;
    for (uint32_t y = 0; y < h; ++y)
      if (wantedRows_.empty() || (y < wantedRows_.size() && wantedRows_[y])) rowIndex_[y] = nRows++;
    colIndex_.assign(w, kNone);
    cols_.clear();
    for (uint32_t x = 0; x < w; ++x)
      if (wantedCols_.empty() || (x < wantedCols_.size() && wantedCols_[x])) {
        colIndex_[x] = uint32_t(cols_.size());
        cols_.push_back(x);
      }
    keptStride_ = cols_.size() * ch;
    kept_.assign(size_t(nRows) * keptStride_, 0);
    std::vector<uint8_t> line(size_t(Span(w, 0, 1)) * ch);
    for (const Pass& p : kAdam7) {
      const uint32_t pw = Span(w, p.x0, p.dx), ph = Span(h, p.y0, p.dy);
      if (pw == 0 || ph == 0) continue;
      const size_t n = size_t(info_.RowBytes(pw));
      memset(up_, 0, n + 1);  // nothing above a pass's first row
      for (uint32_t k = 0; k < ph; ++k) {
        const CodecStatus st = NextRow(n, k + 1 < ph);
        if (st != CodecStatus::Ok) return st;
        const uint32_t y = p.y0 + k * p.dy;
        if (rowIndex_[y] == kNone) continue;
        ConvertPngPixels(info_, Above(), pw, line.data());
        uint8_t* out = kept_.data() + size_t(rowIndex_[y]) * keptStride_;
        for (uint32_t i = 0, x = p.x0; i < pw; ++i, x += p.dx)
          if (colIndex_[x] != kNone) memcpy(out + colIndex_[x] * ch, line.data() + i * ch, ch);
      }
    }
    return CodecStatus::Ok;
  }

  CodecStatus CopyKept(uint32_t y, uint8_t* dst) {
    if (rowIndex_[y] == kNone) return CodecStatus::Malformed;  // not planned
    const uint8_t* src = kept_.data() + size_t(rowIndex_[y]) * keptStride_;
    const size_t ch = size_t(channels);
    if (cols_.size() == info_.width) {
      memcpy(dst, src, keptStride_);
      return CodecStatus::Ok;
    }
    for (size_t c = 0; c < cols_.size(); ++c) memcpy(dst + size_t(cols_[c]) * ch, src + c * ch, ch);
    return CodecStatus::Ok;
  }

  // Destroyed bottom up: the wrapper before the inflater it reads, the
  // inflater before the chunks it pulls from.
  PngChunks chunks_;
  Inflater inflater_{chunks_};
  std::unique_ptr<InflatedBytes> ahead_;
  InflatedBytes* in_ = nullptr;
  PngInfo info_;
  size_t rowBytes_ = 0;
  unsigned unit_ = 1;
  std::vector<uint8_t> rows_;
  uint8_t *up_ = nullptr, *cur_ = nullptr, *spare_ = nullptr;
  // The row after the current one read ahead into cur_ (by NextRow),
  // unfiltered or not yet.
  enum class Held { None, Filtered, Unfiltered } held_ = Held::None;
  uint32_t next_ = 0;  // next row of the file (not interlaced)
  CodecStatus error_ = CodecStatus::Ok;
  bool started_ = false;
  bool finished_ = false;
  uint32_t last_ = 0;
  // Interlaced: the plan and what was kept of it.
  std::vector<bool> wantedRows_, wantedCols_;
  bool decoded_ = false;
  std::vector<uint32_t> rowIndex_, colIndex_, cols_;
  std::vector<uint8_t> kept_;
  size_t keptStride_ = 0;
};

}  // namespace

CodecStatus OpenPngRows(const uint8_t* data, size_t size, std::unique_ptr<RowDecoder>& out, InflateAhead* ahead) {
  return RunOpen(out, [&] {
    auto d = std::make_unique<PngRows>(data, size);
    const CodecStatus st = d->Open(ahead);
    if (st == CodecStatus::Ok) out = std::move(d);
    return st;
  });
}

}  // namespace imgcodecs
