// Inflation run ahead on a worker thread: while the decoder unfilters and
// fits one stretch of a PNG's rows on the caller's thread, the next stretch
// is inflated (and its chunks checked) on another, so a tip costs about the
// larger of the two instead of their sum.
#pragma once
#include <inflate.h>

#include <memory>

namespace pixload {

class InflateOnWorker : public imgcodecs::InflateAhead {
 public:
  // nullptr (inflate in place) for small pictures, where starting a thread
  // costs more than it saves, and when no thread can be started.
  std::unique_ptr<imgcodecs::InflatedBytes> Wrap(imgcodecs::InflatedBytes& inner, uint64_t total) override;
};

}  // namespace pixload
