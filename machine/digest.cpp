/*
 * Computes digests of a byte range, keeping nothing between calls but the CRC tables, which are
 * built once. sha1 runs each whole 64-byte block through sha1_block, then one or two padded blocks
 * for the tail, and writes the five state words out high byte first. sha1_hex turns that result
 * into text, while crc32 stands apart from both.
 */
#include "machine/digest.h"

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for this type.
uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void sha1_block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        const uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // The old state is added to, not replaced, which chains each block to those before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

Sha1 sha1(const uint8_t* data, size_t size) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t whole = size - size % 64;
    for (size_t i = 0; i < whole; i += 64) sha1_block(h, data + i);
    // The tail, the 0x80 marker and the length in bits fill one or two blocks.
    uint8_t tail[128] = {};
    const size_t rest = size - whole;
    for (size_t i = 0; i < rest; ++i) tail[i] = data[whole + i];
    tail[rest] = 0x80;
    // The marker takes one byte and the length eight: 55 left-over bytes fill one block exactly
    // (55 + 1 + 8 = 64), 56 need a second.
    const size_t blocks = rest < 56 ? 1 : 2;
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) sha1_block(h, tail + 64 * b);
    Sha1 digest;
    for (int i = 0; i < 20; ++i) digest[i] = uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

std::string sha1_hex(const Sha1& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Eight bytes a step through eight tables (slicing by 8): a state is more
// than a megabyte, and rewind checks one every frame.
uint32_t crc32(const uint8_t* data, size_t size) {
    static const auto t = [] {
        std::array<std::array<uint32_t, 256>, 8> tables{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            tables[0][i] = c;
        }
        // tables[k][i] is the effect of byte i followed by k zero bytes, so eight lookups can be
        // combined by XOR.
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
        return tables;
    }();
    auto le32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    uint32_t c = 0xFFFFFFFFu;
    for (; size >= 8; size -= 8, data += 8) {
        // Only the first four bytes meet the running value. The first byte has seven after it,
        // hence t[7].
        const uint32_t lo = c ^ le32(data), hi = le32(data + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    // The last 0 to 7 bytes go singly; empty input gives 0.
    for (; size > 0; --size, ++data) c = t[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}
