// A plain per-pixel model of one drawn line, for checking the renderers on
// our cards: it reads planes straight from a copy of video memory, with no
// caches, bands or blitters.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

// The pattern columns of sprite n fetched for a line, as the console's
// limit has it: the first `searched` table entries on the line, lowest
// first, `columns` columns in all; a 32-wide sprite with one column left
// gets its first.
inline int reference_columns_fetched(const uint16_t* satb, int n, int line, int searched, int columns) {
    int left = columns;
    for (int k = 0; k < searched && k <= n; ++k) {
        const uint16_t* e = &satb[k * 4];
        const int code = (e[3] >> 12) & 3;
        const int top = (e[0] & 0x3FF) - 64, height = 16 * ((code | (code >> 1)) + 1);
        if (line < top || line >= top + height) continue;
        const int need = std::min(((e[3] >> 8) & 1) + 1, left);
        if (k == n) return need;
        left -= need;
    }
    return 0;
}

struct ReferenceVideo {
    std::vector<uint16_t> vram = std::vector<uint16_t>(65536, 0);
    uint16_t satb[256] = {};
    uint8_t palette[512] = {};   // pixel values
    int bxr = 0, byr = 0, y_line = 0, map_width = 32, map_height = 32, width = 256;
    bool background = true, sprites = true;
    int searched = 64, columns = 128;   // the per-line limit; none by default

    // From colour words as the encoder stores them (entry 0 is shared).
    void set_colours(int first, const std::vector<uint16_t>& colours) {
        for (size_t i = 0; i < colours.size(); ++i) {
            const int index = first + static_cast<int>(i);
            const uint8_t pv = static_cast<uint8_t>(colours[i] >> 1);
            if (index == 0) for (int k = 0; k < 256; k += 16) palette[k] = pv;
            else if (index & 15) palette[index] = pv;
        }
    }

    int background_index(int line, int x, int& pal) const {
        const int px = bxr + x;
        const int y = byr - y_line + line;
        const uint16_t entry = vram[(((y >> 3) & (map_height - 1)) * map_width + ((px >> 3) & (map_width - 1))) & 0xFFFF];
        pal = entry >> 12;
        const int t = entry & 0xFFF, r = y & 7, bit = 7 - (px & 7);
        const uint16_t w01 = vram[t * 16 + r], w23 = vram[t * 16 + 8 + r];
        return ((w01 >> bit) & 1) | ((w01 >> (bit + 8)) & 1) << 1 | ((w23 >> bit) & 1) << 2 |
               ((w23 >> (bit + 8)) & 1) << 3;
    }

    int sprite_index(int n, int line, int x) const {
        const uint16_t* e = &satb[n * 4];
        const int wide = (e[3] >> 8) & 1, code = (e[3] >> 12) & 3;
        const int blocks = (code | (code >> 1)) + 1;
        const int p = ((e[2] >> 1) & ~(wide + 2 * (blocks - 1))) & 0x3FF;
        const int w = 16 * (wide + 1), h = 16 * blocks;
        int sx = x - ((e[1] & 0x3FF) - 32), sy = line - ((e[0] & 0x3FF) - 64);
        if (sx < 0 || sx >= w || sy < 0 || sy >= h) return 0;
        if (e[3] & 0x800) sx = w - 1 - sx;
        if (e[3] & 0x8000) sy = h - 1 - sy;
        if ((sx >> 4) >= reference_columns_fetched(satb, n, line, searched, columns)) return 0;
        const int q = p + (sx >> 4) + 2 * (sy >> 4), bit = 15 - (sx & 15);
        int index = 0;
        for (int k = 0; k < 4; ++k) index |= ((vram[q * 64 + 16 * k + (sy & 15)] >> bit) & 1) << k;
        return index;
    }

    // Pixel value at picture column x (0 = left edge) of a line; the clear
    // colour where nothing is opaque.
    uint8_t pixel(int line, int x) const {
        int behind = -1, front = -1, bi = 0, fi = 0;
        if (sprites) {
            for (int n = 0; n < 64; ++n) {
                const int index = sprite_index(n, line, x);
                if (!index) continue;
                const bool in_front = satb[n * 4 + 3] & 0x80;
                if (!in_front && behind < 0) { behind = n; bi = index; }
                if (in_front && front < 0 && (behind < 0 || n < behind)) { front = n; fi = index; }
            }
        }
        uint8_t value = palette[0];
        if (behind >= 0) value = palette[256 + 16 * (satb[behind * 4 + 3] & 15) + bi];
        int pal = 0;
        if (background) {
            const int index = background_index(line, x, pal);
            if (index) value = palette[pal * 16 + index];
        }
        if (front >= 0) value = palette[256 + 16 * (satb[front * 4 + 3] & 15) + fi];
        return value;
    }
};
