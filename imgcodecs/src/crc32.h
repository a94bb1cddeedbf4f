// CRC-32 (the polynomial of PNG chunks and zip), sixteen bytes a step over
// tables computed at compile time.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace imgcodecs {

// Continues crc (0 to start) over n bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* p, size_t n);

}  // namespace imgcodecs
