/*
 * Answers one request by its kind. Serve resets the reply, copies the request's seq and marks it
 * kFailed. ServeStill or ServeFrames then fill it in, setting kOk only when decoding succeeds and
 * the result fits in the section's data area of channel::kDataBytes.
 */
#include "serve.h"

#include <windows.h>
#include <string.h>

#include "decode.h"
#include "handlebank.h"

namespace pixworker {

namespace {

using namespace pixload;

void ServeStill(const channel::Request& request, channel::Reply& reply, uint8_t* data) {
  DibImageInfo info = {};
  const MemHandle h = DecodeStill(request.path, request.hasLoad ? &request.load : nullptr, &info);
  if (!h) return;
  const uintptr_t size = ZoMemSize(h);
  const void* block = ZoMemLock(h);
  // A result that is empty or larger than kDataBytes is dropped, and the reply stays kFailed.
  if (block && size > 0 && size <= channel::kDataBytes) {
    memcpy(data, block, size);
    reply.dataBytes = uint32_t(size);
    reply.info = info;
    reply.status = channel::kOk;
  }
  if (block) ZoMemUnlock(h);
  // The handle is freed whether or not its block was copied.
  ZoMemFree(h);
}

void ServeFrames(const channel::Request& request, channel::Reply& reply, uint8_t* data) {
  DecodedFrames frames;
  // The deadline handed to DecodeFrames is kFramesSoftMs after now, in tick time.
  const uint32_t stopAt = GetTickCount() + channel::kFramesSoftMs;
  if (!DecodeFrames(request.path, int(request.boxWidth), int(request.boxHeight), data, channel::kDataBytes, stopAt,
                    frames))
    return;
  reply.dataBytes = uint32_t(frames.bytes);
  reply.frameCount = frames.count;
  reply.frameWidth = frames.width;
  reply.frameHeight = frames.height;
  reply.loopCount = frames.loopCount;
  reply.status = channel::kOk;
}

}  // namespace

void Serve(const channel::Request& request, channel::Reply& reply, uint8_t* data) {
  memset(&reply, 0, sizeof reply);
  reply.seq = request.seq;
  reply.status = channel::kFailed;
  switch (request.kind) {
    case channel::kStill: ServeStill(request, reply, data); break;
    case channel::kFrames: ServeFrames(request, reply, data); break;
    // Unknown kinds keep the kFailed status set above.
    default: break;
  }
}

}  // namespace pixworker
