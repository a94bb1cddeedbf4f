#pragma once
#include <stdint.h>

// Writes a synthetic width x height RGB FlashPix file with JPEG tiles of the
// given quality; 0 on success, else fpxtool's exit status.
int make_picture(const char* path, uint32_t width, uint32_t height, int quality);
