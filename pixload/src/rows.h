// Pictures handed to the fitter row by row, so that no loader needs to hold
// a whole decoded picture: the fitter asks for the source rows it samples in
// the source's own order, a decoder that can seek reads only those, and a
// streaming one decodes the others and drops them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pixels.h"

namespace pixload {

class RowSource {
 public:
  virtual ~RowSource() = default;
  int width = 0;
  int height = 0;
  int channels = 0;        // 1 grey, 3 blue-green-red, 4 blue-green-red-alpha (straight)
  bool bottomUp = false;   // rows are asked from the bottom row upwards
  // Called once before the first ReadRow with the rows that will be asked
  // (wanted[y] for picture row y, top-down); a source that must decode out of
  // order (interlaced pictures) keeps only these.
  virtual void Plan(const std::vector<bool>& /*wanted*/) {}
  // Called before Plan with the columns that will be read (wanted[x]); a
  // source may leave the other columns of a row undefined.
  virtual void PlanColumns(const std::vector<bool>& /*wanted*/) {}
  // Writes picture row y (counted from the top) into dst, width * channels
  // bytes. Calls come in strictly increasing y (decreasing when bottomUp).
  // False when the row cannot be decoded.
  virtual bool ReadRow(int y, uint8_t* dst) = 0;
};

// A whole decoded picture as a row source.
class PixelsSource : public RowSource {
 public:
  explicit PixelsSource(const Pixels& p) : p_(p) {
    width = p.width;
    height = p.height;
    channels = p.channels;
  }
  bool ReadRow(int y, uint8_t* dst) override;

 private:
  const Pixels& p_;
};

// At most this many source rows and columns are averaged for one output
// pixel on each axis: spans no longer than this are averaged whole (the exact
// area average), longer ones at this many evenly spaced samples.
constexpr int kFitTaps = 4;

// The source indexes sampled for each of dst output indexes over src source
// indexes: taps[first[i] .. first[i+1]) for output i.
struct FitTaps {
  std::vector<int> first;
  std::vector<int> taps;
  FitTaps(int src, int dst);
};

// Fits src into dstWidth x dstHeight: a (sampled) area average where a side
// shrinks, the nearest pixel where it grows, 4 channels composed over white.
// Output has 1 channel for grey sources, 3 (blue-green-red) otherwise;
// dstTop is the first (top) output row and rowStep the byte distance to the
// next lower one. False when a row could not be read.
bool FitRows(RowSource& src, int dstWidth, int dstHeight, uint8_t* dstTop, ptrdiff_t rowStep);

// Composes one row of 4-channel pixels over white into 3 channels, in place.
void FlattenRowOverWhite(uint8_t* row, int width);

}  // namespace pixload
