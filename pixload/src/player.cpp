// Plays an animated GIF in a window. The helper process decodes, composes
// and fits the frames (as many as its budget allows); a timer on the calling
// thread (no thread of our own) first waits for them, without blocking the
// thread, then draws them in turn with SetDIBitsToDevice until StopPlayback,
// the end of the file's loops, or the window's destruction.
// StopPlayback may come from another thread than the one that plays: the
// playback is handed over under a lock, and the timer uses it only while it
// holds that lock and finds it still current.
#include "player.h"

#include <string.h>

#include <memory>
#include <new>
#include <vector>

#include "channel.h"
#include "dibcheck.h"
#include "workers.h"

namespace pixload {

namespace {

// How long StartAnimation waits for the frames before it returns and lets
// the timer look for them; small files are drawn before it returns.
constexpr uint32_t kStartWaitMs = 250;
// How often the timer looks for frames still being decoded.
constexpr UINT kPollMs = 20;

struct Frame {
  std::vector<uint8_t> rows;  // bottom-up, 24 bits, rows padded to 4 bytes
  UINT delayMs = 0;
};

struct Playback {
  HWND hwnd = nullptr;
  UINT_PTR timer = 0;
  int x = 0, y = 0;
  int boxW = 0, boxH = 0;  // the visible box the frames are fitted into
  BITMAPINFOHEADER header = {};
  std::vector<Frame> frames;
  size_t current = 0;
  int playsLeft = 0;  // whole passes still to start after this one; -1: for ever
  WorkerCall call;    // the helper's decoding, until the frames are taken
};

SRWLOCK g_lock = SRWLOCK_INIT;
Playback* g_playback = nullptr;

void Draw(const Playback& p) {
  HDC dc = GetDC(p.hwnd);
  if (!dc) return;
  const Frame& f = p.frames[p.current];
  // The part of the box the fitted frame leaves uncovered is painted black,
  // so it never shows what was on the screen before.
  const RECT right = {p.x + p.header.biWidth, p.y, p.x + p.boxW, p.y + p.boxH};
  const RECT below = {p.x, p.y + p.header.biHeight, p.x + p.header.biWidth, p.y + p.boxH};
  const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  if (right.left < right.right) FillRect(dc, &right, black);
  if (below.top < below.bottom) FillRect(dc, &below, black);
  SetDIBitsToDevice(dc, p.x, p.y, DWORD(p.header.biWidth), DWORD(p.header.biHeight), 0, 0, 0,
                    UINT(p.header.biHeight), f.rows.data(), reinterpret_cast<const BITMAPINFO*>(&p.header),
                    DIB_RGB_COLORS);
  ReleaseDC(p.hwnd, dc);
}

// Copies the helper's frames out of its answer; false for a failed or
// malformed answer.
bool TakeFrames(Playback& p) {
  const channel::Reply& reply = p.call.reply();
  if (reply.status != channel::kOk) {
    p.call.Finish();
    return false;
  }
  const size_t available = reply.dataBytes < channel::kDataBytes ? reply.dataBytes : channel::kDataBytes;
  const size_t bytes =
      CheckedFramesBytes(reply.frameCount, reply.frameWidth, reply.frameHeight, available, p.boxW, p.boxH);
  if (bytes == 0) {
    p.call.Discard();
    return false;
  }
  try {
    const size_t rowBytes = size_t(DibRowStride(reply.frameWidth, 24)) * size_t(reply.frameHeight);
    const uint8_t* at = p.call.data();
    p.frames.resize(reply.frameCount);
    for (Frame& f : p.frames) {
      channel::FrameHeader h;
      memcpy(&h, at, sizeof h);
      f.delayMs = h.delayMs;
      f.rows.assign(at + sizeof h, at + sizeof h + rowBytes);
      at += sizeof h + rowBytes;
    }
  } catch (...) {
    p.frames.clear();
    p.call.Finish();
    return false;
  }
  p.call.Finish();
  p.header.biSize = sizeof(BITMAPINFOHEADER);
  p.header.biWidth = reply.frameWidth;
  p.header.biHeight = reply.frameHeight;
  p.header.biPlanes = 1;
  p.header.biBitCount = 24;
  p.header.biCompression = BI_RGB;
  // NETSCAPE2.0 count: 0 loops for ever, n plays n times; no count plays once.
  p.playsLeft = reply.loopCount == 0 ? -1 : reply.loopCount > 0 ? reply.loopCount - 1 : 0;
  return true;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD);

// The frames have come: the first is drawn and, when there are more, the
// timer set for the next. False when the playback is over.
bool BeginFrames(Playback& p) {
  if (!TakeFrames(p)) return false;
  Draw(p);
  if (p.frames.size() < 2) return false;
  p.timer = SetTimer(nullptr, 0, p.frames[0].delayMs, OnTimer);
  return p.timer != 0;
}

// One tick of the current playback, under the lock; false when it is over.
bool Tick(Playback& p) {
  if (!IsWindow(p.hwnd)) return false;
  if (p.frames.empty()) {  // still waiting for the helper
    switch (p.call.Poll()) {
      case WorkerCall::State::Pending: return true;
      case WorkerCall::State::Failed: return false;
      case WorkerCall::State::Ready:
        KillTimer(nullptr, p.timer);
        p.timer = 0;
        return BeginFrames(p);
    }
    return false;
  }
  KillTimer(nullptr, p.timer);
  p.timer = 0;
  if (++p.current == p.frames.size()) {
    if (p.playsLeft == 0) return false;  // the last pass is over: the last frame stays drawn
    if (p.playsLeft > 0) --p.playsLeft;
    p.current = 0;
  }
  Draw(p);
  p.timer = SetTimer(nullptr, 0, p.frames[p.current].delayMs, OnTimer);
  return p.timer != 0;
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  AcquireSRWLockExclusive(&g_lock);
  Playback* p = g_playback;
  if (!p || p->timer != id) {
    ReleaseSRWLockExclusive(&g_lock);
    KillTimer(nullptr, id);  // a timer left from a playback that has gone
    return;
  }
  const bool goOn = Tick(*p);
  if (!goOn) g_playback = nullptr;
  ReleaseSRWLockExclusive(&g_lock);
  if (!goOn) {
    if (p->timer) KillTimer(nullptr, p->timer);
    delete p;
  }
}

}  // namespace

uint32_t StartPlayback(HWND hwnd, const char* path, const PlaybackRequest* request) {
  StopPlayback();
  if (!hwnd || !path || !request || !IsWindow(hwnd)) return 0;
  channel::Request r = {};
  const size_t length = strlen(path);
  if (length == 0 || length >= sizeof r.path) return 0;
  // A path that names no file is refused at once, not after the helper.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  std::unique_ptr<Playback> p(new (std::nothrow) Playback);
  if (!p) return 0;
  p->hwnd = hwnd;
  p->x = request->xOrigin;
  p->y = request->yOrigin;
  // The box below the caption strip that the origin leaves.
  p->boxW = request->cxMax;
  p->boxH = request->cyMax > request->yOrigin ? request->cyMax - request->yOrigin : request->cyMax;
  if (p->boxW <= 0 || p->boxH <= 0) return 0;
  r.kind = channel::kFrames;
  memcpy(r.path, path, length + 1);
  r.boxWidth = uint32_t(p->boxW);
  r.boxHeight = uint32_t(p->boxH);
  if (!p->call.Begin(r)) return 0;
  switch (p->call.Wait(kStartWaitMs)) {
    case WorkerCall::State::Failed: return 0;
    case WorkerCall::State::Ready:
      if (!BeginFrames(*p)) return 0;
      break;
    case WorkerCall::State::Pending:
      // Not decoded yet: the timer looks again, so the caller's thread goes on.
      p->timer = SetTimer(nullptr, 0, kPollMs, OnTimer);
      if (!p->timer) return 0;
      break;
  }
  AcquireSRWLockExclusive(&g_lock);
  g_playback = p.release();
  ReleaseSRWLockExclusive(&g_lock);
  return 1;
}

void StopPlayback() {
  AcquireSRWLockExclusive(&g_lock);
  Playback* p = g_playback;
  g_playback = nullptr;
  ReleaseSRWLockExclusive(&g_lock);
  if (!p) return;
  // KillTimer succeeds only on the playing thread; elsewhere the timer finds
  // the playback gone at its next tick and ends itself.
  if (p->timer) KillTimer(nullptr, p->timer);
  delete p;  // a decoding still under way is abandoned
}

void ReleasePlayback() { StopPlayback(); }

}  // namespace pixload
