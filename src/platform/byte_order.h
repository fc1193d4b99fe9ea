/*
 * Reads and writes 16- and 32-bit unsigned integers at a byte pointer in a fixed byte order,
 * whatever the host's own order.
 */
#pragma once
// Unsigned integers stored in a fixed byte order, as file formats keep them.
#include <cstdint>

namespace jx {

inline uint16_t LittleEndian16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t BigEndian16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void PutBigEndian32(uint8_t* p, uint32_t v) {
    // Byte 0 takes bits 24-31 and byte 3 bits 0-7, so 0x01020304 is stored as 01 02 03 04.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

inline void PutLittleEndian16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLittleEndian32(uint8_t* p, uint32_t v) {
    // Low half at p and high half at p + 2, so all four bytes come out least significant first.
    PutLittleEndian16(p, v & 0xFFFF);
    PutLittleEndian16(p + 2, v >> 16);
}

}  // namespace jx
