// bytes.h: little-endian field helpers; no other file shifts bytes of a header field.
#pragma once

#include <cstdint>

inline uint32_t Assem2(const unsigned char* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8; }
inline uint32_t Assem4(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline void Decon2(uint32_t v, unsigned char* b) { b[0] = v & 0xff; b[1] = (v >> 8) & 0xff; }
inline void Decon4(uint32_t v, unsigned char* b) {
    b[0] = v & 0xff; b[1] = (v >> 8) & 0xff; b[2] = (v >> 16) & 0xff; b[3] = (v >> 24) & 0xff;
}
