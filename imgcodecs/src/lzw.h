// The LZW decoder of GIF and TIFF: codes of up to 12 bits, read by the
// format's own bit reader. Each table entry knows its string's length and
// first byte, so that bytes dropped cost one step per code, not one per
// byte; the string of the last code may run on into the next call.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <array>

namespace imgcodecs {

class LzwDecoder {
 public:
  // minSize: bits of a literal (clear code 1 << minSize, end of information
  // the next one); earlyChange: 1 when the code width grows one code early
  // (TIFF), 0 for GIF.
  LzwDecoder(int minSize, int earlyChange) : min_(minSize), early_(earlyChange) {
    for (int i = 0; i < (1 << minSize); ++i) {
      suffix_[size_t(i)] = first_[size_t(i)] = uint8_t(i);
      length_[size_t(i)] = 1;
    }
    Reset();
  }

  // n bytes into out (or dropped when kStore is false); false when the
  // codes end, or are malformed, first.
  template <bool kStore, class Bits>
  bool Emit(Bits& in, uint8_t* out, size_t n) {
    size_t o = 0;
    while (o < n) {
      if (pending_ >= 0) {
        const int len = length_[size_t(pending_)];
        const int k = size_t(len - pendingPos_) < n - o ? len - pendingPos_ : int(n - o);
        if (kStore) Write(pending_, pendingPos_, pendingPos_ + k, out + o);
        o += size_t(k);
        pendingPos_ += k;
        if (pendingPos_ == len) pending_ = -1;
        continue;
      }
      if (ended_) return false;
      int code;
      if (!in.Code(size_, code)) return false;
      const int clear = 1 << min_;
      if (code == clear) {
        Reset();
        continue;
      }
      if (code == clear + 1) {  // end of information before the last byte
        ended_ = true;
        return false;
      }
      if (prev_ < 0) {
        if (code >= clear) return false;
      } else {
        if (code > next_ || (code == next_ && next_ >= 4096)) return false;
        if (next_ < 4096) {
          // The new entry: the previous string and the first byte of this
          // one (of the previous one when this code is the new entry).
          const uint8_t f = first_[size_t(code == next_ ? prev_ : code)];
          prefix_[size_t(next_)] = uint16_t(prev_);
          suffix_[size_t(next_)] = f;
          first_[size_t(next_)] = first_[size_t(prev_)];
          length_[size_t(next_)] = uint16_t(length_[size_t(prev_)] + 1);
          ++next_;
          if (next_ + early_ >= (1 << size_) && size_ < 12) ++size_;
        }
      }
      prev_ = code;
      pending_ = code;
      pendingPos_ = 0;
    }
    return true;
  }

 private:
  // Bytes [a, b) of code's string into out.
  void Write(int code, int a, int b, uint8_t* out) const {
    int c = code, pos = length_[size_t(code)] - 1;
    for (; pos >= b; --pos) c = prefix_[size_t(c)];
    for (; pos >= a; --pos) {
      out[pos - a] = suffix_[size_t(c)];
      c = prefix_[size_t(c)];
    }
  }

  void Reset() {
    size_ = min_ + 1;
    next_ = (1 << min_) + 2;
    prev_ = -1;
  }

  int min_, early_, size_ = 0, next_ = 0, prev_ = -1;
  int pending_ = -1, pendingPos_ = 0;  // the code whose string is being given out
  bool ended_ = false;
  std::array<uint16_t, 4096> prefix_{};
  std::array<uint8_t, 4096> suffix_{};
  std::array<uint8_t, 4096> first_{};
  std::array<uint16_t, 4096> length_{};
};

}  // namespace imgcodecs
