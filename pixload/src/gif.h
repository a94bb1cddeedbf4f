// GIF files through WIC for playback: the logical screen, the frames with
// their metadata, composed.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

#include "dibrecords.h"
#include "gifcompose.h"
#include "handlebank.h"
#include "pixels.h"

namespace pixload {

struct GifFile {
  int width = 0;        // logical screen
  int height = 0;
  int frameCount = 0;
  int bitCount = 8;
  int loopCount = -1;   // NETSCAPE2.0 loop count: 0 for ever, -1 when the file has none
};

// What reading an animation may cost, in pixels: each frame is charged the
// logical screen it is composed on (or its own size where that is larger).
// The budget is 256 frames of 512 x 512, or 4 of 4096 x 4096.
constexpr uint64_t kMaxAnimationPixels = uint64_t(kMaxDecodedPixels);

// The frames of a GIF that fit a pixel budget, found by walking its blocks
// without decoding them. Returns false when not even the first frame fits.
// When later frames do not fit, *cut is the length of the file up to the end
// of the last frame that does (the file read as that prefix and a trailer);
// otherwise *cut is the file's size. A file whose blocks cannot be walked to
// the end is left whole, within the budget, to the decoder's own checks.
bool GifFramesWithinBudget(const uint8_t* data, size_t size, uint64_t pixelBudget, size_t* cut);

// Reads the header and the first maxFrames frames, and no more frames than
// fit pixelBudget (decode what fits: those before it are played); sink gets
// each composed canvas (4 channels) with its frame's metadata and may stop
// the reading by returning false. Frames with no delay after them are
// composed with the next and not given alone. COM must be initialised on the
// thread.
bool ReadGif(const std::vector<uint8_t>& bytes, int maxFrames, GifFile& file,
             const std::function<bool(const GifFrameInfo&, const Pixels&)>& sink,
             uint64_t pixelBudget = kMaxAnimationPixels);

}  // namespace pixload
