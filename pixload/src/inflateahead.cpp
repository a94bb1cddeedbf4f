// A ring of blocks between one producer thread that inflates and the
// caller that reads: the worker fills a block, the caller drains it and
// hands it back. Two semaphores count the free and the filled blocks; the
// worker only ever waits for a free block, so the caller can always stop it
// by raising the stop flag and releasing one.
#include "inflateahead.h"

#include <windows.h>
#include <string.h>

#include <new>
#include <vector>

namespace pixload {

namespace {

using imgcodecs::CodecStatus;

// Blocks of about a sixteenth of the picture's data, within these bounds:
// small enough that both threads start and end together, big enough that
// handing them over (two waits on kernel objects each) costs little.
constexpr uint64_t kMinBlockBytes = 64 * 1024;
constexpr uint64_t kMaxBlockBytes = 512 * 1024;
constexpr int kBlocks = 4;
// Pictures with less inflated data than this are inflated in place.
constexpr uint64_t kMinAheadBytes = 1024 * 1024;

class AheadReader : public imgcodecs::InflatedBytes {
 public:
  AheadReader(imgcodecs::InflatedBytes& inner, uint64_t total)
      : inner_(inner),
        block_(size_t(total / 16 < kMinBlockBytes ? kMinBlockBytes : total / 16 > kMaxBlockBytes ? kMaxBlockBytes : total / 16)),
        left_(total),
        unread_(total) {}

  ~AheadReader() override {
    Stop();
    if (free_) CloseHandle(free_);
    if (filled_) CloseHandle(filled_);
  }

  bool Start() {
    try {
      storage_.resize(block_ * kBlocks);
    } catch (...) {
      return false;
    }
    free_ = CreateSemaphoreW(nullptr, kBlocks, kBlocks + 1, nullptr);
    filled_ = CreateSemaphoreW(nullptr, 0, kBlocks + 1, nullptr);
    if (!free_ || !filled_) return false;
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    return thread_ != nullptr;
  }

  CodecStatus Read(uint8_t* dst, size_t n) override {
    if (error_ == CodecStatus::Ok && n > unread_) error_ = CodecStatus::Malformed;  // never wait for more
    if (error_ == CodecStatus::Ok) unread_ -= n;
    while (n > 0) {
      if (error_ != CodecStatus::Ok) return error_;
      if (have_ == 0) {
        if (taken_ > 0) ReleaseSemaphore(free_, 1, nullptr);  // the drained block goes back
        WaitForSingleObject(filled_, INFINITE);
        const Block& b = blocks_[taken_ % kBlocks];
        ++taken_;
        if (b.status != CodecStatus::Ok) return error_ = b.status;
        if (b.size == 0) return error_ = CodecStatus::Truncated;  // asked past the total
        at_ = storage_.data() + (taken_ - 1) % kBlocks * block_;
        have_ = b.size;
      }
      const size_t k = n < have_ ? n : have_;
      memcpy(dst, at_, k);
      at_ += k;
      have_ -= k;
      dst += k;
      n -= k;
    }
    return CodecStatus::Ok;
  }

  // The worker has ended when this returns, whatever the answer: Ok when
  // every byte was read, the first failure otherwise.
  CodecStatus Finish() override {
    Stop();
    if (error_ != CodecStatus::Ok) return error_;
    if (have_ != 0 || unread_ != 0) return error_ = CodecStatus::Malformed;
    return CodecStatus::Ok;
  }

 private:
  struct Block {
    size_t size = 0;
    CodecStatus status = CodecStatus::Ok;
  };

  // Ends the worker: it waits only for a free block, and finds the stop flag
  // when one is given back to it.
  void Stop() {
    if (!thread_) return;
    InterlockedExchange(&stop_, 1);
    ReleaseSemaphore(free_, 1, nullptr);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }

  static DWORD WINAPI Run(void* self) {
    static_cast<AheadReader*>(self)->Produce();
    return 0;
  }

  void Produce() {
    for (uint64_t i = 0;; ++i) {
      WaitForSingleObject(free_, INFINITE);
      if (InterlockedCompareExchange(&stop_, 0, 0)) return;
      Block& b = blocks_[i % kBlocks];
      b.size = left_ < block_ ? size_t(left_) : block_;
      b.status = b.size ? inner_.Read(storage_.data() + i % kBlocks * block_, b.size) : CodecStatus::Ok;
      left_ -= b.size;
      const bool last = b.status != CodecStatus::Ok || left_ == 0;
      ReleaseSemaphore(filled_, 1, nullptr);
      if (last) return;
    }
  }

  imgcodecs::InflatedBytes& inner_;
  const size_t block_;
  uint64_t left_;  // bytes the worker has still to read
  std::vector<uint8_t> storage_;
  Block blocks_[kBlocks];
  HANDLE free_ = nullptr;
  HANDLE filled_ = nullptr;
  HANDLE thread_ = nullptr;
  volatile LONG stop_ = 0;
  // The caller's side.
  CodecStatus error_ = CodecStatus::Ok;
  uint64_t unread_;     // bytes the caller may still read
  uint64_t taken_ = 0;  // blocks taken so far
  const uint8_t* at_ = nullptr;
  size_t have_ = 0;
};

}  // namespace

std::unique_ptr<imgcodecs::InflatedBytes> InflateOnWorker::Wrap(imgcodecs::InflatedBytes& inner, uint64_t total) {
  if (total < kMinAheadBytes) return nullptr;
  std::unique_ptr<AheadReader> r(new (std::nothrow) AheadReader(inner, total));
  if (!r || !r->Start()) return nullptr;
  return r;
}

SideThreadOnWorker::~SideThreadOnWorker() {
  if (thread_) {
    Wait();
    InterlockedExchange(&stop_, 1);
    SetEvent(go_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (go_) CloseHandle(go_);
  if (done_) CloseHandle(done_);
}

bool SideThreadOnWorker::Run(void (*job)(void*), void* arg) {
  if (busy_) return false;
  if (!thread_) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    if (si.dwNumberOfProcessors < 2) return false;
    if (!go_) go_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!done_) done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!go_ || !done_) return false;
    thread_ = CreateThread(nullptr, 0, Main, this, 0, nullptr);
    if (!thread_) return false;
  }
  job_ = job;
  arg_ = arg;
  busy_ = true;
  SetEvent(go_);  // publishes job_ and arg_ to the thread
  return true;
}

void SideThreadOnWorker::Wait() {
  if (!busy_) return;
  WaitForSingleObject(done_, INFINITE);
  busy_ = false;
}

unsigned long __stdcall SideThreadOnWorker::Main(void* self) {
  auto* t = static_cast<SideThreadOnWorker*>(self);
  for (;;) {
    WaitForSingleObject(t->go_, INFINITE);
    if (InterlockedCompareExchange(&t->stop_, 0, 0)) return 0;
    t->job_(t->arg_);
    SetEvent(t->done_);
  }
}

}  // namespace pixload
