// The orientation a camera records beside the picture: 1 (rows as stored)
// to 8, as the TIFF Orientation tag (274) counts them. A picture tagged
// 5 to 8 is shown with its axes swapped.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace imgcodecs {

// The orientation in a TIFF-structured block (an EXIF block after its
// "Exif\0\0" prefix): IFD0's tag 274, either byte order. 1 when the block
// has none, or it is damaged or out of range.
int TiffBlockOrientation(const uint8_t* data, size_t size);

// The orientation of a JPEG file: its first APP1 segment holding "Exif\0\0",
// found by walking the markers before the first scan. 1 when there is none
// or the markers or the block are damaged.
int JpegExifOrientation(const uint8_t* data, size_t size);

// True for the orientations that show the stored rows as columns.
inline bool OrientationSwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace imgcodecs
