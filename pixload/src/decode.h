// Decoding a user's file: what the helper process does for the library. Both
// run only in pixworker.exe, never in the caller's process.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "dibrecords.h"
#include "handlebank.h"

namespace pixload {

// The file as a PackedDib fitted to the request's box, by the loader its
// extension chooses; 0 on failure. Fills info (zero on failure).
MemHandle DecodeStill(const char* path, const DibLoadRequest* request, DibImageInfo* info);

// The frames of an animated file, composed and fitted into boxWidth x
// boxHeight, written one after another into out (each a FrameHeader, then
// bottom-up 24-bit rows): as many as fit in capacity, and no more once
// stopAtTick (GetTickCount) has passed.
struct DecodedFrames {
  uint32_t count = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t loopCount = -1;  // 0 for ever, -1 when the file has none, n: n plays
  size_t bytes = 0;        // of out used
};
bool DecodeFrames(const char* path, int boxWidth, int boxHeight, uint8_t* out, size_t capacity,
                  uint32_t stopAtTick, DecodedFrames& result);

}  // namespace pixload
