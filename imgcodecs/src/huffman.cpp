// Canonical Huffman decode tables (see huffman.h).
#include "huffman.h"

namespace imgcodecs {
namespace huffman {

namespace {

// Turns a Symbol into an entry by adding the code length in bits 8-11 and to bits 0-7; for
// example, a symbol with 2 extra bits and a 7-bit code consumes 9.
uint32_t MakeEntry(uint32_t symbol, unsigned codeLength) {
  const unsigned extra = symbol & 0xff;
  return (symbol & 0xffff0000u) | (symbol & 0xf000u) | (uint32_t(codeLength) << 8) | (codeLength + extra);
}

// Canonical codes are counted first bit highest, but the stream gives the first bit lowest; for
// example, 0b110 over 3 bits becomes 0b011.
unsigned Reverse(unsigned code, unsigned len) {
  unsigned r = 0;
  for (unsigned i = 0; i < len; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

}  // namespace

bool Build(uint32_t* table, size_t capacity, unsigned rootBits, const uint8_t* lens, unsigned n,
           const uint32_t* symbols, bool allowIncomplete) {
  const unsigned rootSize = 1u << rootBits;
  // sorted below holds at most 320 symbols.
  if (capacity < rootSize || n > 320) return false;
  unsigned count[kMaxCodeLength + 1] = {};
  for (unsigned s = 0; s < n; ++s) {
    if (lens[s] > kMaxCodeLength) return false;
    ++count[lens[s]];
  }
  // Unused symbols take no code space.
  count[0] = 0;
  int left = 1;
  unsigned maxLen = 0;
  for (unsigned l = 1; l <= kMaxCodeLength; ++l) {
    // left counts the unused codes of length l; for lengths {1,2,2}, left is 2-1=1, then 2-2=0, so
    // the set is complete.
    left = (left << 1) - int(count[l]);
    if (left < 0) return false;  // over-subscribed
    if (count[l]) maxLen = l;
  }
  if (left > 0) {
    if (!allowIncomplete || maxLen > 1) return false;
    // An empty set or one one-bit code: every unused code is invalid.
    const uint32_t invalid = MakeEntry(Symbol(0, kInvalid, 0), 1);
    for (unsigned i = 0; i < rootSize; ++i) table[i] = invalid;
  }

  // Symbols sorted by code length, then by value: the canonical order.
  unsigned offs[kMaxCodeLength + 2] = {};
  for (unsigned l = 1; l <= kMaxCodeLength; ++l) offs[l + 1] = offs[l] + count[l];
  uint16_t sorted[320];
  for (unsigned s = 0; s < n; ++s)
    if (lens[s]) sorted[offs[lens[s]]++] = uint16_t(s);

  unsigned nextCode[kMaxCodeLength + 1] = {};
  // The first canonical code of each length.
  for (unsigned l = 2; l <= kMaxCodeLength; ++l) nextCode[l] = (nextCode[l - 1] + count[l - 1]) << 1;

  unsigned remaining[kMaxCodeLength + 1];
  for (unsigned l = 0; l <= kMaxCodeLength; ++l) remaining[l] = count[l];

  size_t next = rootSize;  // where the next sub-table goes
  unsigned curPrefix = ~0u, curBase = 0, curBits = 0;
  unsigned total = 0;
  for (unsigned l = 1; l <= kMaxCodeLength; ++l) total += count[l];
  for (unsigned i = 0; i < total; ++i) {
    const unsigned s = sorted[i];
    const unsigned l = lens[s];
    const unsigned rev = Reverse(nextCode[l]++, l);
    if (l <= rootBits) {
      const uint32_t e = MakeEntry(symbols[s], l);
      // The bits above l belong to the next code, so the entry repeats every 2^l; with rootBits 9,
      // l 7 and rev 5, it fills 5, 133, 261 and 389.
      for (unsigned k = rev; k < rootSize; k += 1u << l) table[k] = e;
    } else {
      const unsigned prefix = rev & (rootSize - 1);
      // Canonical codes sharing a root prefix come one after another, so a changed prefix starts a
      // new sub-table.
      if (prefix != curPrefix) {
        // The sub-table holds every remaining code that shares this prefix.
        unsigned bits = l - rootBits;
        int room = 1 << bits;
        // Widens the sub-table while the remaining longer codes still overflow it, up to maxLen.
        while (bits + rootBits < maxLen) {
          room -= int(remaining[bits + rootBits]);
          if (room <= 0) break;
          ++bits;
          room <<= 1;
        }
        if (next + (size_t(1) << bits) > capacity) return false;
        curPrefix = prefix;
        curBase = unsigned(next);
        curBits = bits;
        // The root slot becomes a link: the offset in bits 16-31 and the index bits in bits 0-7.
        table[prefix] = (uint32_t(curBase) << 16) | kLink | bits;
        next += size_t(1) << bits;
      }
      const uint32_t e = MakeEntry(symbols[s], l - rootBits);
      // Indexed by the bits after the root bits, the entry repeats every 2^(l-rootBits).
      for (unsigned k = rev >> rootBits; k < (1u << curBits); k += 1u << (l - rootBits)) table[curBase + k] = e;
    }
    --remaining[l];
  }
  return true;
}

void PairLiterals(uint32_t* table, unsigned rootBits) {
  // Downwards: the second code's entry, at index >> first length, is then
  // still a single one.
  for (unsigned i = 1u << rootBits; i-- > 0;) {
    const uint32_t e = table[i];
    if ((e & (kLiteral | kLink)) != kLiteral) continue;
    const unsigned first = EntryBits(e);
    const uint32_t e2 = table[i >> first];
    if ((e2 & (kLiteral | kLink)) != kLiteral || first + EntryBits(e2) > rootBits) continue;
    // Keeps the first byte and code length; for example, first 4 plus second 5 gives 9 bits,
    // within rootBits 10.
    table[i] = (e & 0x00ff0f00u) | ((e2 >> 16) << 24) | kLiteral | kSecondLiteral | (first + EntryBits(e2));
  }
}

}  // namespace huffman
}  // namespace imgcodecs
