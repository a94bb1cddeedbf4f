// Inflation run ahead on a worker thread: while the decoder unfilters and
// fits one stretch of a PNG's rows on the caller's thread, the next stretch
// is inflated (and its chunks checked) on another, so a tip costs about the
// larger of the two instead of their sum.
#pragma once
#include <imgrows.h>
#include <inflate.h>

#include <memory>

namespace pixload {

class InflateOnWorker : public imgcodecs::InflateAhead {
 public:
  // nullptr (inflate in place) for small pictures, where starting a thread
  // costs more than it saves, and when no thread can be started.
  std::unique_ptr<imgcodecs::InflatedBytes> Wrap(imgcodecs::InflatedBytes& inner, uint64_t total) override;
};

// A row decoder's side thread (TIFF strips decoded two at a time): one
// thread, started at the first job and ended with this object; none on a
// machine of one processor.
class SideThreadOnWorker : public imgcodecs::SideThread {
 public:
  SideThreadOnWorker() = default;
  ~SideThreadOnWorker() override;
  SideThreadOnWorker(const SideThreadOnWorker&) = delete;
  SideThreadOnWorker& operator=(const SideThreadOnWorker&) = delete;
  bool Run(void (*job)(void*), void* arg) override;
  void Wait() override;

 private:
  static unsigned long __stdcall Main(void* self);
  void* thread_ = nullptr;
  void* go_ = nullptr;    // a job is ready (or the thread is to end)
  void* done_ = nullptr;  // the job has ended
  volatile long stop_ = 0;
  bool busy_ = false;
  void (*job_)(void*) = nullptr;
  void* arg_ = nullptr;
};

}  // namespace pixload
