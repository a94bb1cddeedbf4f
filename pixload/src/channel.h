// What the image library and its helper process (pixworker.exe) share: one
// section per helper, with a request, a reply and a data area, and two
// events. The library writes a request and sets the request event; the
// helper decodes, writes the reply and the data, and sets the reply event.
// The library reads a reply as untrusted input: the helper has parsed a
// user's file and may have been subverted by it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "dibrecords.h"

namespace pixload {
namespace channel {

constexpr uint32_t kMagic = 0x31575850;  // "PXW1"

// The header page, then the data: a fitted PackedDib (at most 300 x 300 at 24
// bits, about 265 KiB) or the fitted frames of an animation, as many as fit.
constexpr size_t kHeaderBytes = 4096;
constexpr size_t kDataBytes = 16u * 1024 * 1024;
constexpr size_t kSectionBytes = kHeaderBytes + kDataBytes;

// A load that has not answered within this time is abandoned and its
// helper ended; a helper whose committed memory passes the limit is ended.
constexpr unsigned kLoadBudgetMs = 2000;
constexpr uint64_t kMemoryLimitBytes = 1024ull * 1024 * 1024;
// The helper stops decoding further frames of an animation at this time, so
// that it answers with what it has before the budget runs out.
constexpr unsigned kFramesSoftMs = 1500;

enum Kind : uint32_t {
  kStill = 1,   // LoadDibFromFile: one fitted PackedDib
  kFrames = 2,  // StartAnimation: every frame that fits, fitted and composed
};

enum Status : uint32_t {
  kFailed = 0,
  kOk = 1,
};

struct Request {
  uint32_t kind;
  uint32_t seq;             // echoed in the reply, so a late answer is told apart
  char path[260];           // ANSI, zero-terminated
  uint32_t hasLoad;         // kStill: the caller gave a request (else: no fitting)
  DibLoadRequest load;      // kStill: the caller's request
  uint32_t boxWidth;        // kFrames: the box the frames are fitted into
  uint32_t boxHeight;
};

struct Reply {
  uint32_t seq;
  uint32_t status;
  DibImageInfo info;        // kStill
  uint32_t dataBytes;       // bytes of the data area used
  uint32_t frameCount;      // kFrames: frames in the data area
  int32_t frameWidth;       // kFrames: every frame's fitted size
  int32_t frameHeight;
  int32_t loopCount;        // kFrames: 0 for ever, -1 no count, n plays n times
};

// Each frame in the data area: its delay, then its rows, bottom-up, 24 bits,
// padded to 4 bytes.
struct FrameHeader {
  uint32_t delayMs;
};

struct Header {
  uint32_t magic;
  Request request;
  Reply reply;
};
static_assert(sizeof(Header) <= kHeaderBytes, "the header fits its page");

}  // namespace channel
}  // namespace pixload
