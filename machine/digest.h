// The two digests a saved state carries: SHA-1 names the card it belongs
// to, CRC-32 (the zlib polynomial) guards its bytes.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha1 = std::array<uint8_t, 20>;

Sha1 sha1(const uint8_t* data, size_t size);
// Forty lower-case hexadecimal digits.
std::string sha1_hex(const Sha1& digest);

uint32_t crc32(const uint8_t* data, size_t size);
