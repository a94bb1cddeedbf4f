// The fitter: sampled area-average reduction and nearest-pixel enlargement
// of pictures read row by row.
#include <stddef.h>
#include <string.h>

#include <vector>

#include "rows.h"

namespace pixload {

// Works in place because the 3-byte writes trail the 4-byte reads; with alpha 0 a channel becomes
// (65025 + 127) / 255 = 255, white, and with alpha 255 it stays unchanged.
void FlattenRowOverWhite(uint8_t* row, int width) {
  uint8_t* d = row;
  const uint8_t* s = row;
  for (int i = 0; i < width; ++i, s += 4, d += 3) {
    const unsigned a = s[3], w = 255 * (255 - a);
    const uint8_t b = uint8_t((s[0] * a + w + 127) / 255);
    const uint8_t g = uint8_t((s[1] * a + w + 127) / 255);
    const uint8_t r = uint8_t((s[2] * a + w + 127) / 255);
    d[0] = b;
    d[1] = g;
    d[2] = r;
  }
}

void FlattenOverWhite(Pixels& p) {
  if (p.channels != 4) return;
  const size_t n = size_t(p.width) * size_t(p.height);
  // Row by row is the same as pixel by pixel: each row's output ends before
  // the next row's input begins.
  for (int y = 0; y < p.height; ++y) {
    uint8_t* s = p.data.data() + size_t(y) * size_t(p.width) * 4;
    uint8_t* d = p.data.data() + size_t(y) * size_t(p.width) * 3;
    FlattenRowOverWhite(s, p.width);
    // Row 0 is already in place; rows 1 and 2 overlap their own input, hence memmove rather than
    // memcpy.
    if (d != s) memmove(d, s, size_t(p.width) * 3);
  }
  p.channels = 3;
  p.data.resize(n * 3);
}

bool PixelsSource::ReadRow(int y, uint8_t* dst) {
  memcpy(dst, p_.row(y), p_.stride());
  return true;
}

FitTaps::FitTaps(int src, int dst) : first(size_t(dst) + 1) {
  taps.reserve(size_t(dst) * 2);
  for (int i = 0; i < dst; ++i) {
    first[size_t(i)] = int(taps.size());
    // Output i covers source indexes [a, b): src 10 into dst 3 gives 0..2, 3..5 and 6..9; when
    // enlarging, an empty span takes the single index a.
    const int a = int(int64_t(i) * src / dst), b = int(int64_t(i + 1) * src / dst);
    const int n = b > a ? b - a : 1;
    // Spans up to kFitTaps are averaged whole; a span of 10 samples a+1, a+3, a+6 and a+8.
    if (n <= kFitTaps) {
      for (int k = 0; k < n; ++k) taps.push_back(a + k);
    } else {
      // Evenly spaced, at the centres of kFitTaps equal parts of the span.
      for (int k = 0; k < kFitTaps; ++k) taps.push_back(a + int((int64_t(2 * k + 1) * n) / (2 * kFitTaps)));
    }
  }
  // A closing entry, so first[i+1] bounds the last output's taps too.
  first[size_t(dst)] = int(taps.size());
}

bool FitRows(RowSource& src, int dw, int dh, uint8_t* dstTop, ptrdiff_t rowStep) {
  const int ch = src.channels;
  if (dw <= 0 || dh <= 0 || src.width <= 0 || src.height <= 0 || (ch != 1 && ch != 3 && ch != 4)) return false;
  const int outCh = ch == 1 ? 1 : 3;
  const FitTaps xs(src.width, dw), ys(src.height, dh);
  std::vector<bool> columns(size_t(src.width), false);
  // Only the sampled columns and rows are marked, so a source can skip the rest.
  for (int t : xs.taps) columns[size_t(t)] = true;
  src.PlanColumns(columns);
  std::vector<bool> wanted(size_t(src.height), false);
  for (int t : ys.taps) wanted[size_t(t)] = true;
  src.Plan(wanted);
  std::vector<uint8_t> row(size_t(src.width) * size_t(ch));
  std::vector<uint32_t> sums(size_t(dw) * size_t(outCh));
  // When enlarging, consecutive output rows share a source row, and this keeps it from being read
  // twice.
  int have = -1;  // the source row in row, -1 for none
  for (int k = 0; k < dh; ++k) {
    const int y = src.bottomUp ? dh - 1 - k : k;
    for (auto& v : sums) v = 0;
    const int t0 = ys.first[size_t(y)], t1 = ys.first[size_t(y) + 1];
    for (int t = t0; t < t1; ++t) {
      // Bottom-up sources take the taps of a row from the last.
      const int sy = src.bottomUp ? ys.taps[size_t(t1 - 1 - (t - t0))] : ys.taps[size_t(t)];
      if (sy != have) {
        if (!src.ReadRow(sy, row.data())) return false;
        // Flattening packs the row to outCh channels, so the taps below are indexed by outCh, not
        // ch.
        if (ch == 4) FlattenRowOverWhite(row.data(), src.width);
        have = sy;
      }
      uint32_t* acc = sums.data();
      for (int x = 0; x < dw; ++x, acc += outCh) {
        for (int u = xs.first[size_t(x)]; u < xs.first[size_t(x) + 1]; ++u) {
          const uint8_t* p = row.data() + size_t(xs.taps[size_t(u)]) * size_t(outCh);
          for (int c = 0; c < outCh; ++c) acc[c] += p[c];
        }
      }
    }
    // y is the output row, so bottom-up filling still lands each row at its top-down place.
    uint8_t* d = dstTop + rowStep * y;
    const uint32_t* acc = sums.data();
    const uint32_t rows = uint32_t(t1 - t0);
    for (int x = 0; x < dw; ++x, acc += outCh, d += outCh) {
      // Divides by column taps times row taps, rounding: four samples summing 10 give (10 + 2) / 4
      // = 3.
      const uint32_t n = uint32_t(xs.first[size_t(x) + 1] - xs.first[size_t(x)]) * rows;
      for (int c = 0; c < outCh; ++c) d[c] = uint8_t((acc[c] + n / 2) / n);
    }
  }
  return true;
}

void Resample(const Pixels& src, int dw, int dh, uint8_t* dstTop, ptrdiff_t rowStep) {
  if (src.channels < 1 || src.channels > 3) return;
  PixelsSource s(src);
  FitRows(s, dw, dh, dstTop, rowStep);
}

}  // namespace pixload
