/*
 * ReadWholeFile copies a whole file into a vector in chunks, with read, write and delete sharing
 * allowed. MappedFile::Open first tries to map a file on a local fixed disk read-only, with write
 * sharing refused; any other file, or one whose mapping fails, is copied with ReadWholeFile
 * instead. data_ and size_ then point at the view or at copy_. The destructor releases the view,
 * the mapping and the handle.
 */
#include "fileread.h"

#include <windows.h>

namespace pixload {

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out) {
  out.clear();
  const HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER size;
  // Empty files are refused here, so success always means at least one byte.
  if (GetFileSizeEx(f, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) <= kMaxFileBytes) {
    try {
      out.resize(size_t(size.QuadPart));
      size_t done = 0;
      while (done < out.size()) {
        DWORD got = 0;
        // ReadFile takes a DWORD count, so each call asks for at most 1 GiB.
        const DWORD want = DWORD(out.size() - done > (1u << 30) ? (1u << 30) : out.size() - done);
        // A zero-byte read means the file ended early, so the size check below fails.
        if (!ReadFile(f, out.data() + done, want, &got, nullptr) || got == 0) break;
        done += got;
      }
      ok = done == out.size();
    } catch (...) {
      ok = false;
    }
  }
  CloseHandle(f);
  if (!ok) out.clear();
  return ok;
}

}  // namespace pixload

namespace pixload {

MappedFile::~MappedFile() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
  if (file_) CloseHandle(file_);
}

namespace {

// True when the path's volume is a local fixed disk.
bool OnFixedDisk(const char* path) {
  char volume[MAX_PATH + 1];
  // If the volume cannot be found, the file is copied rather than mapped.
  if (!GetVolumePathNameA(path, volume, sizeof volume)) return false;
  return GetDriveTypeA(volume) == DRIVE_FIXED;
}

}  // namespace

bool MappedFile::Open(const char* path) {
  if (OnFixedDisk(path)) {
    // No write sharing: while the view exists nobody can change the bytes.
    const HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      file_ = f;
      LARGE_INTEGER size;
      // file_ is already set here, so the destructor closes the handle.
      if (!GetFileSizeEx(f, &size) || size.QuadPart <= 0 || uint64_t(size.QuadPart) > kMaxFileBytes) return false;
      mapping_ = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
      if (mapping_) view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, size_t(size.QuadPart)));
      if (view_) {
        data_ = view_;
        size_ = size_t(size.QuadPart);
        return true;
      }
      // If mapping fails, the handles are released and the file is copied instead.
      if (mapping_) CloseHandle(mapping_);
      CloseHandle(f);
      mapping_ = file_ = nullptr;
    }
  }
  if (!ReadWholeFile(path, copy_)) return false;
  data_ = copy_.data();
  size_ = copy_.size();
  return true;
}

}  // namespace pixload
