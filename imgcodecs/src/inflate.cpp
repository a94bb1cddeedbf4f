// Streaming inflation (zlib header, then deflate's stored, fixed and dynamic
// blocks). The input is copied piece by piece into a staging buffer so the
// decoder reads contiguous bytes; the output goes into a window that keeps
// 32 KiB of history in front of the area being filled, and Read copies out
// of it. Inside a block a fast loop runs while the staging buffer and the
// output area both have ample room; near their ends one symbol at a time is
// decoded with the input pulled a byte at a time. Once the input has ended,
// bits past it read as zeros and are counted, so that a step that used any
// of them is reported as truncated rather than as bad data.
#include "inflate.h"

#include <string.h>

#include <array>
#include <new>
#include <type_traits>

#include "huffman.h"

namespace imgcodecs {

namespace {

using namespace huffman;

constexpr size_t kHistory = 32768;             // deflate's longest distance
constexpr size_t kArea = 256 * 1024;           // output decoded between slides
constexpr size_t kWindow = kHistory + kArea;   // the window's usable end
constexpr size_t kWindowSlack = 64;            // word copies may overrun by 15
constexpr size_t kStage = 64 * 1024;           // staged input
constexpr size_t kFastIn = 32;     // staged bytes the fast loop needs per step
constexpr size_t kFastOut = 320;   // output room it needs: a match, literals, overrun

constexpr unsigned kLitLenRoot = 11;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeLenRoot = 7;
// Root tables plus the sub-tables of the worst complete code sets (2342 and
// 402 entries), with room to spare.
constexpr size_t kLitLenTable = 2048 + 512;
constexpr size_t kDistTable = 256 + 256;
constexpr size_t kCodeLenTable = 128;

constexpr unsigned kMaxLitLen = 288, kMaxDist = 32;

constexpr std::array<uint32_t, kMaxLitLen> MakeLitLenSymbols() {
  const uint16_t base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  const uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::array<uint32_t, kMaxLitLen> s{};
  for (unsigned i = 0; i < 256; ++i) s[i] = Symbol(i, kLiteral, 0);
  s[256] = Symbol(0, kEnd, 0);
  for (unsigned i = 0; i < 29; ++i) s[257 + i] = Symbol(base[i], 0, extra[i]);
  s[286] = s[287] = Symbol(0, kInvalid, 0);
  return s;
}

constexpr std::array<uint32_t, kMaxDist> MakeDistSymbols() {
  const uint16_t base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  std::array<uint32_t, kMaxDist> s{};
  for (unsigned i = 0; i < 30; ++i) s[i] = Symbol(base[i], 0, i < 4 ? 0 : i / 2 - 1);
  s[30] = s[31] = Symbol(0, kInvalid, 0);
  return s;
}

constexpr std::array<uint32_t, 19> MakeCodeLenSymbols() {
  std::array<uint32_t, 19> s{};
  for (unsigned i = 0; i < 19; ++i) s[i] = Symbol(i, 0, 0);
  return s;
}

constexpr std::array<uint32_t, kMaxLitLen> kLitLenSymbols = MakeLitLenSymbols();
constexpr std::array<uint32_t, kMaxDist> kDistSymbols = MakeDistSymbols();
constexpr std::array<uint32_t, 19> kCodeLenSymbols = MakeCodeLenSymbols();

constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline uint64_t Load64LE(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
#else
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
#endif
}

inline void Copy16(uint8_t* d, const uint8_t* s) { memcpy(d, s, 16); }
inline void Copy8(uint8_t* d, const uint8_t* s) { memcpy(d, s, 8); }

// The fast loop stays a function of its own, so that its state lives in
// registers rather than among the caller's.
#if defined(__GNUC__)
#define ZO_NOINLINE __attribute__((noinline))
#else
#define ZO_NOINLINE
#endif

enum class Mode { Header, BlockHeader, Stored, Codes, Done };

// How a run of the symbol decoder ended.
enum class Stop { OutputFull, BlockEnd, Failed };

}  // namespace

struct Inflater::State {
  explicit State(InflateInput& i) : in(i) {}

  InflateInput& in;

  // Input: the staged bytes [ip, iend) and what is left of the current piece.
  uint8_t stage[kStage];
  const uint8_t* ip = stage;
  const uint8_t* iend = stage;
  const uint8_t* piece = nullptr;
  size_t pieceLeft = 0;
  bool inputEnded = false;
  // Bits not yet consumed, lowest first; bits above bitCount are the stream's
  // next bits (or zero), never anything else. padBytes counts zero bytes
  // taken past the end of the input.
  uint64_t bitBuf = 0;
  unsigned bitCount = 0;
  unsigned padBytes = 0;

  // Output: [readPos, writePos) not yet read; what lies before is history.
  uint8_t window[kWindow + kWindowSlack];
  size_t readPos = 0;
  size_t writePos = 0;

  Mode mode = Mode::Header;
  bool finalBlock = false;
  bool fixedTables = false;  // the tables hold the fixed codes
  size_t storedLeft = 0;
  unsigned matchLeft = 0, matchDist = 0;  // a match cut short by a full area
  CodecStatus pending = CodecStatus::Ok;  // failure found after readable bytes
  CodecStatus error = CodecStatus::Ok;    // failure already reported

  uint32_t litLen[kLitLenTable];
  uint32_t dist[kDistTable];
  uint32_t codeLen[kCodeLenTable];
  uint8_t lens[kMaxLitLen + kMaxDist];

  void Produce();
  bool Fill();
  void Need(unsigned n);
  uint32_t Bits(unsigned n) {
    const uint32_t v = uint32_t(bitBuf & ((uint64_t(1) << n) - 1));
    bitBuf >>= n;
    bitCount -= n;
    return v;
  }
  bool Overran() const { return bitCount < padBytes * 8; }
  CodecStatus InputEnd() const { return in.failed() == CodecStatus::Ok ? CodecStatus::Truncated : in.failed(); }
  // Records a failure: bad data that was read past the input's end is a
  // truncated stream.
  void Fail(CodecStatus status) {
    if (status == CodecStatus::Truncated || Overran()) status = InputEnd();
    pending = status;
  }
  bool StreamHeader();
  bool BlockHeader();
  bool DynamicTables();
  void FixedTables();
  bool Stored(uint8_t*& op, uint8_t* oend);
  Stop Codes(uint8_t*& op, uint8_t* oend);
  ZO_NOINLINE Stop FastCodes(uint8_t*& op, uint8_t* oend);
  uint32_t Decode(const uint32_t* table, unsigned rootBits);
};

// Tops the staging buffer up from the input's pieces; false if nothing new.
bool Inflater::State::Fill() {
  const size_t keep = size_t(iend - ip);
  if (ip != stage) memmove(stage, ip, keep);
  ip = stage;
  uint8_t* end = stage + keep;
  uint8_t* const full = stage + kStage;
  while (end < full) {
    if (pieceLeft == 0) {
      if (inputEnded) break;
      const uint8_t* p = nullptr;
      size_t k = 0;
      if (!in.Next(&p, &k)) {
        inputEnded = true;
        break;
      }
      piece = p;
      pieceLeft = p ? k : 0;
      continue;
    }
    const size_t k = pieceLeft < size_t(full - end) ? pieceLeft : size_t(full - end);
    memcpy(end, piece, k);
    end += k;
    piece += k;
    pieceLeft -= k;
  }
  iend = end;
  return size_t(end - stage) > keep;
}

// At least n (<= 32) bits in bitBuf; past the input's end, zero bytes.
void Inflater::State::Need(unsigned n) {
  while (bitCount < n) {
    if (ip == iend && !inputEnded) Fill();
    if (ip < iend)
      bitBuf |= uint64_t(*ip++) << bitCount;
    else
      ++padBytes;
    bitCount += 8;
  }
}

// One symbol with the bits it needs (code and extra bits) already in bitBuf:
// the entry, its bits consumed but its extra bits left in place.
uint32_t Inflater::State::Decode(const uint32_t* table, unsigned rootBits) {
  uint32_t e = table[bitBuf & ((1u << rootBits) - 1)];
  if (e & kLink) {
    bitBuf >>= rootBits;
    bitCount -= rootBits;
    e = table[EntryValue(e) + (bitBuf & ((1u << EntryBits(e)) - 1))];
  }
  const unsigned cl = EntryCodeLength(e);
  bitBuf >>= cl;
  bitCount -= cl;
  return e;
}

bool Inflater::State::StreamHeader() {
  Need(16);
  const unsigned cmf = Bits(8), flg = Bits(8);
  if (Overran()) return Fail(CodecStatus::Truncated), false;
  // Method 8 with a window of at most 32 KiB, a valid check and no preset
  // dictionary (a stream that needs one cannot be inflated on its own).
  if ((cmf * 256 + flg) % 31 != 0 || (cmf & 15) != 8 || (cmf >> 4) > 7 || (flg & 0x20)) {
    return Fail(CodecStatus::Malformed), false;
  }
  return true;
}

void Inflater::State::FixedTables() {
  if (fixedTables) return;
  uint8_t l[kMaxLitLen + kMaxDist];
  for (unsigned i = 0; i < 144; ++i) l[i] = 8;
  for (unsigned i = 144; i < 256; ++i) l[i] = 9;
  for (unsigned i = 256; i < 280; ++i) l[i] = 7;
  for (unsigned i = 280; i < 288; ++i) l[i] = 8;
  for (unsigned i = 0; i < kMaxDist; ++i) l[kMaxLitLen + i] = 5;
  Build(litLen, kLitLenTable, kLitLenRoot, l, kMaxLitLen, kLitLenSymbols.data(), false);
  PairLiterals(litLen, kLitLenRoot);
  Build(dist, kDistTable, kDistRoot, l + kMaxLitLen, kMaxDist, kDistSymbols.data(), false);
  fixedTables = true;
}

bool Inflater::State::DynamicTables() {
  Need(14);
  const unsigned nLitLen = 257 + Bits(5), nDist = 1 + Bits(5), nCodeLen = 4 + Bits(4);
  if (Overran()) return Fail(CodecStatus::Truncated), false;
  if (nLitLen > 286 || nDist > 30) return Fail(CodecStatus::Malformed), false;
  uint8_t clLens[19] = {};
  bool any = false;
  for (unsigned i = 0; i < nCodeLen; ++i) {
    Need(3);
    clLens[kCodeLenOrder[i]] = uint8_t(Bits(3));
    any = any || clLens[kCodeLenOrder[i]];
  }
  if (Overran()) return Fail(CodecStatus::Truncated), false;
  const unsigned total = nLitLen + nDist;
  if (!any) {
    // No code-length codes: every length reads as zero from one bit each,
    // and the set then lacks an end-of-block code.
    for (unsigned i = 0; i < total; ++i) {
      Need(1);
      Bits(1);
    }
    return Fail(Overran() ? CodecStatus::Truncated : CodecStatus::Malformed), false;
  }
  fixedTables = false;
  if (!Build(codeLen, kCodeLenTable, kCodeLenRoot, clLens, 19, kCodeLenSymbols.data(), false))
    return Fail(CodecStatus::Malformed), false;
  for (unsigned i = 0; i < total;) {
    Need(7 + 7);
    const unsigned sym = EntryValue(Decode(codeLen, kCodeLenRoot));
    if (Overran()) return Fail(CodecStatus::Truncated), false;
    if (sym < 16) {
      lens[i++] = uint8_t(sym);
      continue;
    }
    unsigned repeat;
    uint8_t value = 0;
    if (sym == 16) {
      const unsigned r = Bits(2);
      if (Overran()) return Fail(CodecStatus::Truncated), false;
      if (i == 0) return Fail(CodecStatus::Malformed), false;
      repeat = 3 + r;
      value = lens[i - 1];
    } else if (sym == 17) {
      repeat = 3 + Bits(3);
    } else {
      repeat = 11 + Bits(7);
    }
    if (Overran()) return Fail(CodecStatus::Truncated), false;
    if (repeat > total - i) return Fail(CodecStatus::Malformed), false;
    memset(lens + i, value, repeat);
    i += repeat;
  }
  if (lens[256] == 0 ||
      !Build(litLen, kLitLenTable, kLitLenRoot, lens, nLitLen, kLitLenSymbols.data(), true) ||
      !Build(dist, kDistTable, kDistRoot, lens + nLitLen, nDist, kDistSymbols.data(), true))
    return Fail(CodecStatus::Malformed), false;
  PairLiterals(litLen, kLitLenRoot);
  return true;
}

bool Inflater::State::BlockHeader() {
  Need(3);
  finalBlock = Bits(1) != 0;
  const unsigned type = Bits(2);
  if (Overran()) return Fail(CodecStatus::Truncated), false;
  if (type == 0) {
    Bits(bitCount & 7);  // to a byte boundary
    Need(32);
    const unsigned len = Bits(16), nlen = Bits(16);
    if (Overran()) return Fail(CodecStatus::Truncated), false;
    if (len != (~nlen & 0xffff)) return Fail(CodecStatus::Malformed), false;
    storedLeft = len;
    mode = Mode::Stored;
  } else if (type == 1) {
    FixedTables();
    mode = Mode::Codes;
  } else if (type == 2) {
    if (!DynamicTables()) return false;
    mode = Mode::Codes;
  } else {
    return Fail(CodecStatus::Malformed), false;
  }
  return true;
}

// A stored block's bytes, as many as fit; true when the block is done.
bool Inflater::State::Stored(uint8_t*& op, uint8_t* oend) {
  while (storedLeft > 0 && op < oend) {
    if (bitCount >= 8) {  // whole bytes already taken into bitBuf
      const uint8_t b = uint8_t(Bits(8));
      if (Overran()) return Fail(CodecStatus::Truncated), false;
      *op++ = b;
      --storedLeft;
      continue;
    }
    if (padBytes) return Fail(CodecStatus::Truncated), false;
    bitBuf = 0;  // ip moves on without the bit buffer
    if (ip == iend && (inputEnded || !Fill())) return Fail(CodecStatus::Truncated), false;
    size_t k = size_t(iend - ip);
    if (k > storedLeft) k = storedLeft;
    if (k > size_t(oend - op)) k = size_t(oend - op);
    memcpy(op, ip, k);
    op += k;
    ip += k;
    storedLeft -= k;
  }
  return storedLeft == 0;
}

// The fast loop: runs while at least kFastIn staged bytes and kFastOut bytes
// of output room remain, so it neither checks bits nor room per symbol. The
// buffer refilled to 56 bits or more holds four root-table literal entries
// (at most 11 bits each), or three and a length (15 + 5); the distance
// (15 + 13) gets a refill of its own when needed.
Stop Inflater::State::FastCodes(uint8_t*& opRef, uint8_t* oend) {
  uint64_t bb = bitBuf;
  // Only the low 8 bits of bc count: whole entries are subtracted from it.
  uint32_t bc = bitCount;
  const uint8_t* in = ip;
  const uint8_t* const inLimit = iend - kFastIn;
  uint8_t* op = opRef;
  uint8_t* const outLimit = oend - kFastOut;
  uint8_t* const outStart = window;
  const uint32_t* const lt = litLen;
  const uint32_t* const dt = dist;
  constexpr uint64_t litMask = (1u << kLitLenRoot) - 1, distMask = (1u << kDistRoot) - 1;
  Stop stop = Stop::OutputFull;

#define ZO_REFILL()                       \
  do {                                    \
    bb |= Load64LE(in) << (bc & 63);      \
    in += (63 - (bc & 63)) >> 3;          \
    bc = (bc & 63) | 56;                  \
  } while (0)

  while (in <= inLimit && op <= outLimit) {
    ZO_REFILL();
    // Literals whose codes sit in the root table, one or two an entry (their
    // codes at most 11 bits together): both bytes are stored and the output
    // moves on by one or two. The next entry is looked up before the store.
    uint32_t e = lt[bb & litMask];
    if (e & kLiteral) {
      uint32_t lits = e;
      bb >>= EntryBits(e);
      bc -= e;
      e = lt[bb & litMask];
      op = PutLiterals(op, lits);
      if (e & kLiteral) {
        lits = e;
        bb >>= EntryBits(e);
        bc -= e;
        e = lt[bb & litMask];
        op = PutLiterals(op, lits);
        if (e & kLiteral) {
          lits = e;
          bb >>= EntryBits(e);
          bc -= e;
          e = lt[bb & litMask];
          op = PutLiterals(op, lits);
          if (e & kLiteral) {
            bb >>= EntryBits(e);
            bc -= e;
            op = PutLiterals(op, e);
            continue;
          }
        }
      }
    }
    // At least 56 - 3 * 11 = 23 bits remain: enough for a long code and a
    // length's extra bits.
    if (e & kLink) {
      bb >>= kLitLenRoot;
      bc -= kLitLenRoot;
      e = lt[EntryValue(e) + (bb & ((1u << EntryBits(e)) - 1))];
      if (e & kLiteral) {
        bb >>= EntryBits(e);
        bc -= e;
        *op++ = uint8_t(EntryValue(e));
        continue;
      }
    }
    unsigned tot = EntryBits(e);
    if (e & (kEnd | kInvalid)) {
      bb >>= tot;
      bc -= tot;
      stop = (e & kEnd) ? Stop::BlockEnd : Stop::Failed;
      break;
    }
    const unsigned len = EntryValue(e) + unsigned((bb & ((uint64_t(1) << tot) - 1)) >> EntryCodeLength(e));
    bb >>= tot;
    bc -= tot;
    if ((bc & 0xff) < 28) ZO_REFILL();
    e = dt[bb & distMask];
    if (e & kLink) {
      bb >>= kDistRoot;
      bc -= kDistRoot;
      e = dt[EntryValue(e) + (bb & ((1u << EntryBits(e)) - 1))];
    }
    tot = EntryBits(e);
    if (e & kInvalid) {
      bb >>= tot;
      bc -= tot;
      stop = Stop::Failed;
      break;
    }
    const size_t d = EntryValue(e) + size_t((bb & ((uint64_t(1) << tot) - 1)) >> EntryCodeLength(e));
    bb >>= tot;
    bc -= tot;
    if (d > size_t(op - outStart)) {
      stop = Stop::Failed;
      break;
    }
    const uint8_t* src = op - d;
    uint8_t* const end = op + len;
    if (d >= 16) {
      do {
        Copy16(op, src);
        op += 16;
        src += 16;
      } while (op < end);
    } else if (d >= 8) {
      do {
        Copy8(op, src);
        op += 8;
        src += 8;
      } while (op < end);
    } else if (d == 1) {
      memset(op, *src, len);
    } else {
      // Short period: the first 8 bytes one by one, then 8 at a time from a
      // whole number of periods back (at least 8 bytes, so no overlap).
      for (int k = 0; k < 8; ++k) op[k] = src[k];
      const size_t step = d * ((8 + d - 1) / d);
      for (uint8_t* p = op + 8; p < end; p += 8) Copy8(p, p - step);
    }
    op = end;
  }
#undef ZO_REFILL
  bitBuf = bb;
  bitCount = bc & 0xff;
  ip = in;
  opRef = op;
  if (stop == Stop::Failed) Fail(CodecStatus::Malformed);
  return stop;
}

// Symbols of a fixed or dynamic block until its end or a full area.
Stop Inflater::State::Codes(uint8_t*& op, uint8_t* oend) {
  for (;;) {
    if (matchLeft > 0) {
      const uint8_t* src = op - matchDist;
      while (matchLeft > 0 && op < oend) {
        *op++ = *src++;
        --matchLeft;
      }
    }
    if (op >= oend) return Stop::OutputFull;
    if (size_t(iend - ip) < kFastIn && !inputEnded) Fill();
    if (size_t(iend - ip) >= kFastIn && size_t(oend - op) >= kFastOut) {
      const Stop s = FastCodes(op, oend);
      if (s != Stop::OutputFull) return s;
      continue;
    }
    // One symbol near the end of the input or of the area.
    Need(15 + 5);
    uint32_t e = Decode(litLen, kLitLenRoot);
    if (Overran()) return Fail(CodecStatus::Truncated), Stop::Failed;
    if (e & kLiteral) {
      *op++ = uint8_t(EntryValue(e));
      continue;
    }
    if (e & kEnd) return Stop::BlockEnd;
    if (e & kInvalid) return Fail(CodecStatus::Malformed), Stop::Failed;
    const unsigned len = EntryValue(e) + Bits(EntryBits(e) - EntryCodeLength(e));
    if (Overran()) return Fail(CodecStatus::Truncated), Stop::Failed;
    Need(15 + 13);
    e = Decode(dist, kDistRoot);
    if (Overran()) return Fail(CodecStatus::Truncated), Stop::Failed;
    if (e & kInvalid) return Fail(CodecStatus::Malformed), Stop::Failed;
    const unsigned d = EntryValue(e) + Bits(EntryBits(e) - EntryCodeLength(e));
    if (Overran()) return Fail(CodecStatus::Truncated), Stop::Failed;
    if (d > size_t(op - window)) return Fail(CodecStatus::Malformed), Stop::Failed;
    matchLeft = len;
    matchDist = d;
  }
}

// Decodes into the area after writePos until it is full, the stream ends or
// a failure is found (kept in pending until the bytes before it are read).
void Inflater::State::Produce() {
  if (kWindow - writePos < kFastOut) {
    // Every byte has been read: keep the last 32 KiB as history.
    memmove(window, window + writePos - kHistory, kHistory);
    writePos = readPos = kHistory;
  }
  uint8_t* op = window + writePos;
  uint8_t* const oend = window + kWindow;
  while (op < oend && mode != Mode::Done && pending == CodecStatus::Ok) {
    switch (mode) {
      case Mode::Header:
        if (StreamHeader()) mode = Mode::BlockHeader;
        break;
      case Mode::BlockHeader:
        BlockHeader();
        break;
      case Mode::Stored:
        if (Stored(op, oend)) mode = finalBlock ? Mode::Done : Mode::BlockHeader;
        break;
      case Mode::Codes: {
        const Stop s = Codes(op, oend);
        if (s == Stop::BlockEnd) mode = finalBlock ? Mode::Done : Mode::BlockHeader;
        break;
      }
      case Mode::Done:
        break;
    }
  }
  writePos = size_t(op - window);
}

Inflater::Inflater(InflateInput& input) : s_(new (std::nothrow) State(input)) {}
Inflater::~Inflater() = default;

void Inflater::Restart() {
  if (!s_) return;
  // State holds plain values only: constructing it again in place resets
  // every field and leaves the buffers' bytes as they are.
  static_assert(std::is_trivially_destructible<State>::value, "State must hold plain values");
  InflateInput& in = s_->in;
  s_->~State();
  new (s_.get()) State(in);
}

CodecStatus Inflater::Read(uint8_t* dst, size_t n) {
  if (!s_) return CodecStatus::TooLarge;
  State& s = *s_;
  if (s.error != CodecStatus::Ok) return s.error;
  while (n > 0) {
    const size_t have = s.writePos - s.readPos;
    if (have > 0) {
      const size_t k = have < n ? have : n;
      memcpy(dst, s.window + s.readPos, k);
      s.readPos += k;
      dst += k;
      n -= k;
      continue;
    }
    if (s.pending != CodecStatus::Ok) return s.error = s.pending;
    if (s.mode == Mode::Done) return s.error = CodecStatus::Truncated;
    s.Produce();
  }
  return CodecStatus::Ok;
}

CodecStatus Inflater::Finish() {
  if (!s_) return CodecStatus::TooLarge;
  State& s = *s_;
  if (s.error != CodecStatus::Ok) return s.error;
  for (;;) {
    if (s.writePos > s.readPos) return s.error = CodecStatus::Malformed;
    if (s.pending != CodecStatus::Ok) return s.error = s.pending;
    if (s.mode == Mode::Done) return CodecStatus::Ok;
    s.Produce();
  }
}

}  // namespace imgcodecs
