// Reading files with full sharing; each file is closed before the load that
// reads it returns, so nothing stays locked.
#pragma once
#include <stdint.h>

#include <vector>

namespace pixload {

// Files larger than this are not read.
constexpr uint64_t kMaxFileBytes = 512ull * 1024 * 1024;

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out);

// A file's bytes for the span of one load. A file on a local fixed disk that
// no one else has open for writing is mapped read-only: the pages a decoder
// touches are read from the file cache and count as no private memory, those
// it skips are never read. Any other file (a network share, a removable
// disk, a file being written) is read into a private copy instead, since a
// mapped page that cannot be read in raises an in-page error inside the
// decoder, and bytes that change under it could defeat its bounds checks.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  // False for a missing, empty or too large file.
  bool Open(const char* path);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void* file_ = nullptr;
  void* mapping_ = nullptr;
  const uint8_t* view_ = nullptr;
  std::vector<uint8_t> copy_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pixload
