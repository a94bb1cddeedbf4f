/*
 * Reads a compound (structured storage) file. open checks the 512-byte header, gathers the FAT
 * sector list from the header's 109 entries and the DIFAT chain, loads the FAT and the directory,
 * then loads the mini FAT and the root entry's chain, which holds the mini sectors. find_child
 * looks up entries by name, and open_stream turns an entry into a chain of regular or mini
 * sectors. read, read_view and read_all map stream offsets to file positions through those chains.
 * Every file access goes through read_at and window_at, which serve small reads from a 64 KiB
 * window, or through raw_read, which skips the seek when the file is already at the wanted
 * position. The other calls rely on the tables that open fills.
 */
#include "cfb.h"

#include <string.h>

#include "bytes.h"

namespace fpx {

namespace {
// Ends a FAT or mini FAT chain; chain() succeeds on it only when asked to follow a chain to its
// end.
const uint32_t kEndOfChain = 0xFFFFFFFE;
// Marks an absent child or sibling in a directory entry; find_child stops following a link that
// holds it.
const uint32_t kNoStream = 0xFFFFFFFF;
// The first eight bytes any file must have; open compares them before reading any other header
// field.
const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Absolute seek with a 64-bit offset on both platforms; returns 0 on success, as fseek does.
int seek64(FILE* f, uint64_t pos) {
#ifdef _WIN32
  return _fseeki64(f, (long long)pos, SEEK_SET);
#else
  return fseeko(f, (off_t)pos, SEEK_SET);
#endif
}

// Case folding for ASCII letters only; any other UTF-16 unit must match exactly.
uint16_t upper(uint16_t c) { return (c >= 'a' && c <= 'z') ? uint16_t(c - 32) : c; }
}  // namespace

CompoundFile::~CompoundFile() {
  if (f_) fclose(f_);
}

// Size of the read-ahead window; reads of half this size or more skip it and go straight to the
// file.
const size_t kWindow = 64 * 1024;

// Points *p at file bytes [pos, pos+len) in the window, refilling it from
// pos when they are not there; false when the window cannot hold them.
FPXStatus CompoundFile::window_at(uint64_t pos, size_t len, const uint8_t** p) {
  uint64_t end;
  if (!add_ok(pos, len, &end) || end > file_size_) return FPX_FILE_READ_ERROR;
  // A miss refills the window from pos. The UNSUPPORTED result tells read_at to read directly, and
  // read_view to fall back to read().
  if (!(pos >= win_pos_ && end <= win_pos_ + win_len_)) {
    if (len >= kWindow / 2 || win_.size() < kWindow) return FPX_UNSUPPORTED;
    // The refill is clipped at end of file: with a 70000-byte file and pos 40000, n is 30000.
    size_t n = size_t(file_size_ - pos < kWindow ? file_size_ - pos : kWindow);
    // Cleared before the read, so a failed refill leaves no stale bytes counted as valid.
    win_len_ = 0;
    FPX_TRY(raw_read(pos, n, win_.data()));
    win_pos_ = pos;
    win_len_ = n;
  }
  *p = win_.data() + (pos - win_pos_);
  return FPX_OK;
}

FPXStatus CompoundFile::read_at(uint64_t pos, size_t len, uint8_t* dst) {
  const uint8_t* p;
  FPXStatus s = window_at(pos, len, &p);
  if (s == FPX_UNSUPPORTED) return raw_read(pos, len, dst);
  FPX_TRY(s);
  memcpy(dst, p, len);
  return FPX_OK;
}

FPXStatus CompoundFile::raw_read(uint64_t pos, size_t len, uint8_t* dst) {
  uint64_t end = pos + len;
  // pos_ is set to UINT64_MAX after any failure, so the next read always seeks.
  if (pos != pos_ && seek64(f_, pos) != 0) {
    pos_ = UINT64_MAX;
    return FPX_FILE_READ_ERROR;
  }
  if (fread(dst, 1, len, f_) != len) {
    pos_ = UINT64_MAX;
    return FPX_FILE_READ_ERROR;
  }
  pos_ = end;
  return FPX_OK;
}

// Follows a chain through `table` from `start`. With until_end the chain must
// end in ENDOFCHAIN; otherwise exactly max_len links are taken. A link that
// leaves the table or the file, or that revisits a sector, is malformed.
FPXStatus CompoundFile::chain(const Buf<uint32_t>& table, uint32_t start, uint64_t max_len,
                              bool until_end, Buf<uint32_t>* out) const {
  out->reset();
  // A zero-length chain is valid for a sized stream; a chain followed to its end needs at least
  // the terminator.
  if (max_len == 0 && !until_end) return FPX_OK;
  Buf<uint8_t> seen;
  // One flag per table entry, so a chain that loops back is caught instead of running forever.
  if (!seen.resize(table.size())) return FPX_MEMORY_ALLOCATION_FAILED;
  uint32_t s = start;
  while (true) {
    if (s == kEndOfChain) {
      if (until_end) return FPX_OK;
      return FPX_INVALID_FORMAT;  // shorter than the stream size says
    }
    if (s >= table.size() || seen[s]) return FPX_INVALID_FORMAT;
    seen[s] = 1;
    // With until_end, more than max_len links before the terminator counts as malformed. The
    // directory passes the file's sector count here.
    if (out->size() >= max_len) return until_end ? FPX_INVALID_FORMAT : FPX_OK;
    if (!out->push(s)) return FPX_MEMORY_ALLOCATION_FAILED;
    if (!until_end && out->size() == max_len) return FPX_OK;
    s = table[s];
  }
}

FPXStatus CompoundFile::open(const char* path) {
  f_ = fopen(path, "rb");
  if (!f_) return FPX_FILE_NOT_FOUND;
  // No stdio buffering, so window refills are not copied twice.
  setvbuf(f_, nullptr, _IONBF, 0);  // reads are buffered by the window
  if (!win_.resize_uninit(kWindow)) return FPX_MEMORY_ALLOCATION_FAILED;
  if (seek64(f_, 0) != 0) return FPX_FILE_READ_ERROR;
#ifdef _WIN32
  if (_fseeki64(f_, 0, SEEK_END) != 0) return FPX_FILE_READ_ERROR;
  long long sz = _ftelli64(f_);
#else
  if (fseeko(f_, 0, SEEK_END) != 0) return FPX_FILE_READ_ERROR;
  long long sz = (long long)ftello(f_);
#endif
  if (sz < 0) return FPX_FILE_READ_ERROR;
  file_size_ = uint64_t(sz);
  pos_ = UINT64_MAX;

  uint8_t hb[512];
  if (file_size_ < 512) return FPX_INVALID_FORMAT;
  FPX_TRY(read_at(0, 512, hb));
  ByteView h(hb, sizeof hb);
  if (memcmp(hb, kMagic, 8) != 0) return FPX_INVALID_FORMAT;
  uint16_t major = 0, order = 0, sshift = 0, mshift = 0;
  uint32_t nfat = 0, dir_start = 0, cutoff = 0, mfat_start = 0, nmfat = 0, difat_start = 0, ndifat = 0;
  h.u16(0x1A, &major);
  h.u16(0x1C, &order);
  h.u16(0x1E, &sshift);
  h.u16(0x20, &mshift);
  h.u32(0x2C, &nfat);
  h.u32(0x30, &dir_start);
  h.u32(0x38, &cutoff);
  h.u32(0x3C, &mfat_start);
  h.u32(0x40, &nmfat);
  h.u32(0x44, &difat_start);
  h.u32(0x48, &ndifat);
  if (order != 0xFFFE) return FPX_INVALID_FORMAT;
  if (!((major == 3 && sshift == 9) || (major == 4 && sshift == 12))) return FPX_INVALID_FORMAT;
  if (mshift != 6 || cutoff != 4096) return FPX_INVALID_FORMAT;
  shift_ = sshift;
  ssz_ = 1u << sshift;
  mini_shift_ = mshift;
  cutoff_ = cutoff;
  // Sectors after the header, rounding a partial last sector up. With 512-byte sectors and a
  // 2000-byte file: (2000 - 512 + 511) >> 9 = 3.
  uint64_t nsec = (file_size_ - ssz_ + ssz_ - 1) >> shift_;  // sectors after the header
  // The 512-byte minimum checked earlier does not cover 4096-byte sectors, so the file must also
  // hold a whole header sector.
  if (file_size_ < ssz_ || nsec > 0xFFFFFFF0u) return FPX_INVALID_FORMAT;
  file_sectors_ = uint32_t(nsec);
  // Number of 32-bit table entries in one sector.
  uint32_t per = ssz_ / 4;

  // The FAT sector list: 109 entries in the header, then the DIFAT chain.
  if (nfat == 0 || nfat > file_sectors_) return FPX_INVALID_FORMAT;
  Buf<uint32_t> fat_secs;
  if (!fat_secs.reserve(nfat)) return FPX_MEMORY_ALLOCATION_FAILED;
  for (uint32_t i = 0; i < 109 && fat_secs.size() < nfat; i++) {
    uint32_t v = 0;
    h.u32(0x4C + 4 * i, &v);
    fat_secs.push(v);
  }
  Buf<uint8_t> sec;
  if (!sec.resize(ssz_)) return FPX_MEMORY_ALLOCATION_FAILED;
  uint32_t d = difat_start;
  // Each DIFAT sector gives per - 1 FAT sector numbers. Its last word names the next DIFAT sector.
  for (uint32_t k = 0; fat_secs.size() < nfat; k++) {
    if (k >= ndifat || d >= file_sectors_) return FPX_INVALID_FORMAT;
    FPX_TRY(read_sector(d, sec.data()));
    ByteView sv(sec.data(), ssz_);
    for (uint32_t i = 0; i + 1 < per && fat_secs.size() < nfat; i++) {
      uint32_t v = 0;
      sv.u32(4 * i, &v);
      fat_secs.push(v);
    }
    sv.u32(ssz_ - 4, &d);
  }
  // A loop in the DIFAT chain is caught by the bound on k: each step adds
  // entries until nfat is reached or ndifat steps are used up.

  if (!fat_.resize(uint64_t(nfat) * per)) return FPX_MEMORY_ALLOCATION_FAILED;
  // Every FAT sector must lie inside the file before it is read.
  for (uint32_t i = 0; i < nfat; i++) {
    if (fat_secs[i] >= file_sectors_) return FPX_INVALID_FORMAT;
    FPX_TRY(read_sector(fat_secs[i], sec.data()));
    ByteView sv(sec.data(), ssz_);
    for (uint32_t j = 0; j < per; j++) sv.u32(4 * j, &fat_[uint64_t(i) * per + j]);
  }

  // Directory.
  Buf<uint32_t> dchain;
  FPX_TRY(chain(fat_, dir_start, file_sectors_, true, &dchain));
  if (dchain.size() == 0) return FPX_INVALID_FORMAT;
  // Directory entries are 128 bytes long, so a sector holds 4 (512-byte sectors) or 32 (4096-byte
  // sectors).
  uint32_t per_dir = ssz_ / 128;
  if (!dir_.resize(uint64_t(dchain.size()) * per_dir)) return FPX_MEMORY_ALLOCATION_FAILED;
  for (size_t i = 0; i < dchain.size(); i++) {
    if (dchain[i] >= file_sectors_) return FPX_INVALID_FORMAT;
    FPX_TRY(read_sector(dchain[i], sec.data()));
    ByteView sv(sec.data(), ssz_);
    for (uint32_t j = 0; j < per_dir; j++) {
      DirEntry& e = dir_[i * per_dir + j];
      size_t o = 128 * j;
      uint16_t nl = 0;
      sv.u16(o + 0x40, &nl);
      // The stored length is in bytes and includes the terminator: 12 gives 5 units. An
      // out-of-range length gives 0.
      e.name_len = (nl >= 2 && nl <= 64) ? nl / 2 - 1 : 0;
      for (int k = 0; k < 32; k++) sv.u16(o + 2 * k, &e.name[k]);
      sv.u8(o + 0x42, &e.type);
      sv.u32(o + 0x44, &e.left);
      sv.u32(o + 0x48, &e.right);
      sv.u32(o + 0x4C, &e.child);
      sv.u32(o + 0x74, &e.start);
      sv.u64(o + 0x78, &e.size);
      // Version 3 files keep only the low 32 bits of the size.
      if (major == 3) e.size &= 0xFFFFFFFFu;
    }
  }
  // Entry 0 must be the root, since root() and the mini stream both depend on it.
  if (dir_[0].type != 5) return FPX_INVALID_FORMAT;

  // Mini FAT and the mini stream (the root's own stream).
  if (nmfat > 0 && mfat_start != kEndOfChain) {
    Buf<uint32_t> mchain;
    FPX_TRY(chain(fat_, mfat_start, nmfat, false, &mchain));
    if (!minifat_.resize(uint64_t(mchain.size()) * per)) return FPX_MEMORY_ALLOCATION_FAILED;
    for (size_t i = 0; i < mchain.size(); i++) {
      if (mchain[i] >= file_sectors_) return FPX_INVALID_FORMAT;
      FPX_TRY(read_sector(mchain[i], sec.data()));
      ByteView sv(sec.data(), ssz_);
      for (uint32_t j = 0; j < per; j++) sv.u32(4 * j, &minifat_[i * per + j]);
    }
  }
  // The mini stream is the root's own stream, stored in regular sectors. Its sector count rounds
  // up: 4100 bytes in 512-byte sectors is 9 sectors.
  ministream_size_ = dir_[0].size;
  if (ministream_size_ > file_size_) return FPX_INVALID_FORMAT;
  uint64_t mlen = (ministream_size_ + ssz_ - 1) >> shift_;
  if (mlen > 0) FPX_TRY(chain(fat_, dir_[0].start, mlen, false, &ministream_));
  return FPX_OK;
}

FPXStatus CompoundFile::find_child(uint32_t parent, const char* name, int64_t* found) const {
  *found = -1;
  if (parent >= dir_.size()) return FPX_INVALID_FORMAT;
  size_t qlen = strlen(name);
  Buf<uint8_t> seen;
  Buf<uint32_t> stack;
  if (!seen.resize(dir_.size())) return FPX_MEMORY_ALLOCATION_FAILED;
  uint32_t top = dir_[parent].child;
  if (top == kNoStream) return FPX_OK;
  if (!stack.push(top)) return FPX_MEMORY_ALLOCATION_FAILED;
  // Search the whole sibling tree rather than trusting its ordering; each
  // entry may be visited once, so a cycle is reported as malformed.
  while (stack.size() > 0) {
    uint32_t i = stack[stack.size() - 1];
    stack.resize(stack.size() - 1);
    // Entry 0 is the root and never appears among siblings; reaching it again, or any entry a
    // second time, means the tree is malformed.
    if (i >= dir_.size() || seen[i] || i == 0) return FPX_INVALID_FORMAT;
    seen[i] = 1;
    const DirEntry& e = dir_[i];
    if (e.name_len == qlen) {
      size_t k = 0;
      while (k < qlen && upper(e.name[k]) == upper(uint8_t(name[k]))) k++;
      // Type 0 marks an unused entry, which never counts as a match even when its name fits.
      if (k == qlen && e.type != 0) {
        *found = i;
        return FPX_OK;
      }
    }
    if (e.left != kNoStream && !stack.push(e.left)) return FPX_MEMORY_ALLOCATION_FAILED;
    if (e.right != kNoStream && !stack.push(e.right)) return FPX_MEMORY_ALLOCATION_FAILED;
  }
  return FPX_OK;
}

FPXStatus CompoundFile::open_stream(uint32_t idx, Stream* s) const {
  if (idx >= dir_.size() || dir_[idx].type != 2) return FPX_INVALID_FORMAT;
  const DirEntry& e = dir_[idx];
  if (e.size > file_size_) return FPX_INVALID_FORMAT;
  s->size = e.size;
  s->mini = e.size < cutoff_;
  if (s->mini) {
    // The count is in 64-byte mini sectors, rounded up: a 100-byte stream needs 2.
    uint64_t n = (e.size + 63) >> mini_shift_;
    // The mini sectors must fit inside the mini stream, allowing for rounding up its last mini
    // sector.
    if ((n << mini_shift_) > ministream_size_ + 63) return FPX_INVALID_FORMAT;
    return chain(minifat_, e.start, n, false, &s->chain);
  }
  return chain(fat_, e.start, (e.size + ssz_ - 1) >> shift_, false, &s->chain);
}

// Reads [off, off+len) of a stream made of `unit`-byte pieces named by chain.
FPXStatus CompoundFile::read_chain_range(const Buf<uint32_t>& ch, uint32_t unit, uint64_t off,
                                         size_t len, uint8_t* dst) {
  while (len > 0) {
    // k is the index of the piece in the chain, and in is the offset inside that piece.
    uint64_t k = off / unit;
    uint32_t in = uint32_t(off % unit);
    if (k >= ch.size()) return FPX_INVALID_FORMAT;
    // Join runs of consecutive sectors into one read.
    size_t n = unit - in;
    uint64_t k2 = k;
    // Joining stops once the joined run covers len or the next piece is not adjacent.
    while (n < len && k2 + 1 < ch.size() && ch[k2 + 1] == ch[k2] + 1) {
      k2++;
      n += unit;
    }
    if (n > len) n = len;
    if (unit == ssz_) {
      if (ch[k] >= file_sectors_) return FPX_INVALID_FORMAT;
      // Sector s starts at (s + 1) << shift because the header takes the first sector-sized slot:
      // with 512-byte sectors, sector 3 is at byte 2048.
      FPX_TRY(read_at(((uint64_t(ch[k]) + 1) << shift_) + in, n, dst));
    } else {
      // Mini pieces are offsets into the mini stream, read again through its regular-sector chain.
      FPX_TRY(read_chain_range(ministream_, ssz_, (uint64_t(ch[k]) << mini_shift_) + in, n, dst));
    }
    dst += n;
    off += n;
    len -= n;
  }
  return FPX_OK;
}

FPXStatus CompoundFile::read(const Stream& s, uint64_t off, size_t len, uint8_t* dst) {
  uint64_t end;
  if (!add_ok(off, len, &end) || end > s.size) return FPX_INVALID_FORMAT;
  return read_chain_range(s.chain, s.mini ? (1u << mini_shift_) : ssz_, off, len, dst);
}

FPXStatus CompoundFile::read_view(const Stream& s, uint64_t off, size_t len, uint8_t* dst,
                                  const uint8_t** out) {
  *out = dst;
  uint64_t end;
  if (!add_ok(off, len, &end) || end > s.size) return FPX_INVALID_FORMAT;
  if (!s.mini && len > 0) {
    // One run of consecutive sectors, as read_chain_range would join them.
    const uint64_t k = off >> shift_, last = (end - 1) >> shift_;
    bool run = last < s.chain.size() && s.chain[k] < file_sectors_;
    for (uint64_t i = k; run && i < last; i++) run = s.chain[i + 1] == s.chain[i] + 1;
    if (run) {
      const uint64_t pos = ((uint64_t(s.chain[k]) + 1) << shift_) + (off & (ssz_ - 1));
      // When the window cannot serve the range, the bytes are read into dst and *out is reset to
      // it.
      if (window_at(pos, len, out) == FPX_OK) return FPX_OK;
      *out = dst;
    }
  }
  return read(s, off, len, dst);
}

FPXStatus CompoundFile::read_all(const Stream& s, size_t max_size, Buf<uint8_t>* out) {
  // The size is checked before resizing, so a large stream size in the directory allocates
  // nothing.
  if (s.size > max_size) return FPX_INVALID_FORMAT;
  if (!out->resize(size_t(s.size))) return FPX_MEMORY_ALLOCATION_FAILED;
  return read(s, 0, size_t(s.size), out->data());
}

}  // namespace fpx
