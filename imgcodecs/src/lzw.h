// The LZW decoder of GIF and TIFF: codes of up to 12 bits, read by the
// format's own bit reader. Each table entry keeps its string's length, its
// first byte and its string's last 1 to 8 bytes, the rest being the string
// of its prefix entry (a multiple of 8 bytes long): a string is written
// backwards 8 bytes at a time, and bytes dropped cost one step per code.
// A string that does not fit in what is asked goes through a staging buffer
// and the rest of it is given out by the next call.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <array>

// The bit readers' Code is inlined into the decoding loop, called once per
// code; the loop itself is best kept out of its callers (fewer registers
// spilled).
#if defined(__GNUC__)
#define IMGCODECS_ALWAYS_INLINE inline __attribute__((always_inline))
#define IMGCODECS_NOINLINE __attribute__((noinline))
#else
#define IMGCODECS_ALWAYS_INLINE inline
#define IMGCODECS_NOINLINE
#endif

namespace imgcodecs {

class LzwDecoder {
 public:
  // minSize: bits of a literal (clear code 1 << minSize, end of information
  // the next one); earlyChange: 1 when the code width grows one code early
  // (TIFF), 0 for GIF.
  LzwDecoder(int minSize, int earlyChange) : min_(minSize), early_(earlyChange) {
    for (int i = 0; i < (1 << minSize); ++i) {
      suffix_[size_t(i)] = uint8_t(i);  // literals past 255 (GIF codes of up to 11 bits) keep their low byte
      first_[size_t(i)] = uint8_t(i);
    }
    Reset();
  }

  // Back to the state of a new decoder, for the next stream.
  void Restart() {
    ended_ = false;
    stagePos_ = stageLen_ = 0;
    Reset();
  }
  // The same, with the code width growing earlyChange codes early from now on.
  void Restart(int earlyChange) {
    early_ = earlyChange;
    Restart();
  }

  // n bytes into out (or dropped when kStore is false); false when the
  // codes end, or are malformed, first. The bit reader and the decoder's
  // state are worked on in locals (the byte stores could alias members).
  template <bool kStore, class Bits>
  bool Emit(Bits& in, uint8_t* out, size_t n) {
    size_t o = 0;
    if (stageLen_ > stagePos_) {
      const size_t k = stageLen_ - stagePos_ < n ? stageLen_ - stagePos_ : n;
      if (kStore) memcpy(out, stage_.data() + stagePos_, k);
      stagePos_ += k;
      o = k;
    }
    if (o == n) return true;
    if (ended_) return false;
    Bits bits = in;
    int size = size_, next = next_, prev = prev_;
    const int clear = 1 << min_;
    int grow = (1 << size) - early_;  // the next entry at which codes widen
    bool ok = true;
    // The entry for the previous string followed by byte f, without
    // branches on the data: a new last part when the previous one is full.
    auto add = [&](uint8_t f) {
      const size_t p = size_t(prev), e = size_t(next);
      const unsigned lm1 = lm1_[p] + 1u, at = lm1 % 8;
      const uint64_t keep = uint64_t(0) - (at != 0);  // all ones when the last part goes on
      prefix_[e] = uint16_t((prefix_[p] & keep) | (p & ~keep));
      suffix_[e] = (suffix_[p] & keep) | uint64_t(f) << (8 * at);
      lm1_[e] = uint16_t(lm1);
      first_[e] = first_[p];
      if (++next >= grow && size < 12) grow = (1 << ++size) - early_;
    };
    while (o < n) {
      int code;
      if (!bits.Code(size, code)) {
        ok = false;
        break;
      }
      if (prev >= 0 && code < next && unsigned(code - clear) > 1u) {
        // A string already in the table after another: the common case.
        if (next < 4096) add(first_[size_t(code)]);
      } else if (code == clear) {
        size = min_ + 1;
        grow = (1 << size) - early_;
        next = clear + 2;
        prev = -1;
        continue;
      } else if (code == clear + 1) {  // end of information before the last byte
        ended_ = true;
        ok = false;
        break;
      } else if (prev < 0) {
        if (code > clear) {
          ok = false;
          break;
        }
      } else {
        // The entry being made (its string is the previous one and that
        // string's first byte); past it, or a full table, is malformed.
        if (code != next || next >= 4096) {
          ok = false;
          break;
        }
        add(first_[size_t(prev)]);
      }
      prev = code;
      const size_t len = size_t(lm1_[size_t(code)]) + 1;
      if (len + (kStore ? 7 : 0) <= n - o) {
        // The 8-byte stores may run up to 7 bytes on, inside what is asked.
        if (kStore) Write(code, out + o);
        o += len;
      } else {
        // The string ends, or its last stores end, past what is asked.
        Write(code, stage_.data());
        const size_t k = len < n - o ? len : n - o;
        if (kStore) memcpy(out + o, stage_.data(), k);
        o += k;
        stagePos_ = k;
        stageLen_ = len;
      }
    }
    in = bits;
    size_ = size;
    next_ = next;
    prev_ = prev;
    return ok;
  }

 private:
  // code's string into out, with up to 7 bytes more after it.
  void Write(int code, uint8_t* out) const {
    size_t c = size_t(code);
    size_t pos = lm1_[c] & ~size_t(7);
    for (;;) {
      StoreLe64(out + pos, suffix_[c]);
      if (pos == 0) break;
      pos -= 8;
      c = prefix_[c];
    }
  }

  static void StoreLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
  }

  void Reset() {
    size_ = min_ + 1;
    next_ = (1 << min_) + 2;
    prev_ = -1;
  }

  int min_, early_, size_ = 0, next_ = 0, prev_ = -1;
  bool ended_ = false;
  size_t stagePos_ = 0, stageLen_ = 0;  // the part of stage_ still to give out
  std::array<uint64_t, 4096> suffix_{};  // the string's last 1 to 8 bytes, first in the low byte
  std::array<uint16_t, 4096> prefix_{};  // the entry holding the rest of the string
  std::array<uint16_t, 4096> lm1_{};     // the string's length less one
  std::array<uint8_t, 4096> first_{};
  std::array<uint8_t, 4096 + 8> stage_{};
};

}  // namespace imgcodecs
