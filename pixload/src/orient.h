// Turning a fitted picture to the orientation its file records (1 to 8, as
// the TIFF Orientation tag counts them), so that a photo shows as the camera
// showed it. Only fitted pictures are turned: the source is fitted first,
// with its axes swapped for orientations 5 to 8.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace pixload {

// 1 for anything outside 1..8.
inline int ValidOrientation(int orientation) { return orientation >= 1 && orientation <= 8 ? orientation : 1; }
inline bool SwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Writes the width x height picture at src (rows srcStep bytes apart, top
// first, channels bytes a pixel) as shown under orientation: a picture of
// height x width for 5 to 8, width x height otherwise. dstTop is the shown
// picture's top row and dstStep the byte distance to the next lower row.
// src and dst must not overlap.
void OrientPixels(const uint8_t* src, int width, int height, int channels, ptrdiff_t srcStep, int orientation,
                  uint8_t* dstTop, ptrdiff_t dstStep);

}  // namespace pixload
