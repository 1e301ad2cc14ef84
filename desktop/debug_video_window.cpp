// The Video window: VRAM as 8x8 background tiles and as 16x16 sprite
// patterns in a chosen palette, the background map with the part on screen
// outlined, the sprite table as a list with each sprite drawn, and the 512
// colours of the colour table.
#include <SDL.h>
#include <imgui.h>

#include <cstdint>
#include <vector>

#include "desktop/debug_session.h"
#include "machine/machine.h"
#include "video/colour.h"

namespace {

int tile_palette = 0;
int sprite_palette = 0;
// Shared by both pictures of the first tab: the patterns start at the same VRAM word, rounded down
// to a whole pattern.
int first_tile = 0;
// The textures are kept from frame to frame, and upload replaces one only when its size changes.
SDL_Texture* tiles_texture = nullptr;
SDL_Texture* patterns_texture = nullptr;
SDL_Texture* map_texture = nullptr;

// Packed for SDL_PIXELFORMAT_ARGB8888 with full alpha. ImGui's draw calls order the bytes their
// own way, so code that draws with them takes the parts out again for IM_COL32.
uint32_t rgba(uint16_t colour) {
    const Rgb8 c = colour_rgb8(colour);
    return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Pixel (x, y) of the 8x8 tile at VRAM word `base`: planes 0 and 1 in the
// first eight words, 2 and 3 in the next eight.
int tile_pixel(const Machine& m, uint32_t base, int x, int y) {
    const uint16_t a = m.vdc.vram[(base + uint32_t(y)) & 0xFFFF], b = m.vdc.vram[(base + 8 + uint32_t(y)) & 0xFFFF];
    const int bit = 7 - x;
    // Each word holds two planes, the even one in its low byte and the odd one in its high byte,
    // with the leftmost pixel in the top bit. With a = 0x0080 and b = 0x8000, pixel 0 has planes 0
    // and 3 set, which is colour 9.
    return ((a >> bit) & 1) | ((a >> (bit + 8)) & 1) << 1 | ((b >> bit) & 1) << 2 | ((b >> (bit + 8)) & 1) << 3;
}

// Pixel (x, y) of the 16x16 pattern at VRAM word `base`: four planes of
// sixteen words.
int pattern_pixel(const Machine& m, uint32_t base, int x, int y) {
    const int bit = 15 - x;
    int v = 0;
    for (int plane = 0; plane < 4; ++plane) v |= ((m.vdc.vram[(base + uint32_t(plane * 16 + y)) & 0xFFFF] >> bit) & 1) << plane;
    return v;
}

// Puts w by h pixels into the texture, making it first if there is none or the size differs;
// pixels must hold w * h values. The texture is passed by reference so that the caller's pointer
// follows a replacement. It stays null if SDL can't make one, which the callers test before
// drawing.
void upload(SDL_Renderer* renderer, SDL_Texture*& texture, int w, int h, const std::vector<uint32_t>& pixels) {
    int tw = 0, th = 0;
    if (texture) SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th);
    if (!texture || tw != w || th != h) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    }
    // The last argument is the length of a row in bytes, four to a pixel.
    if (texture) SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
}

void draw_palette(const Machine& m) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float cell = 12;
    for (int i = 0; i < 512; ++i) {
        const uint32_t c = rgba(m.vce.colour_table[i] & 0x1FF);
        // Sixteen entries a row make each row a palette: entry 291 is at row 18, column 3, which
        // is colour 3 of sprite palette 2.
        const ImVec2 p(at.x + float(i % 16) * cell, at.y + float(i / 16) * cell);
        draw->AddRectFilled(p, ImVec2(p.x + cell - 1, p.y + cell - 1),
                            IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255));
    }
    // Drawing through the draw list does not move ImGui's cursor; this takes up the room so that
    // the next item lands below.
    ImGui::Dummy(ImVec2(16 * cell, 32 * cell));
    ImGui::TextDisabled("A palette a row: 0-15 the background's, 16-31 the sprites'.");
}

void draw_tiles(SDL_Renderer* renderer, const Machine& m) {
    ImGui::SetNextItemWidth(120);
    ImGui::SliderInt("palette##tiles", &tile_palette, 0, 15);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(160);
    // VRAM holds 4096 tiles of 16 words, and the limit keeps all 256 shown inside it.
    ImGui::SliderInt("from tile", &first_tile, 0, 4096 - 256);
    std::vector<uint32_t> pixels(128 * 128);
    for (int t = 0; t < 256; ++t)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int v = tile_pixel(m, uint32_t(first_tile + t) * 16, x, y);
                // Tiles go sixteen to a row, so tile 17 starts at pixel (8, 8). Colour 0 of each
                // palette is shown as entry 0 of the table, whatever palette is chosen.
                pixels[size_t((t / 16 * 8 + y) * 128 + t % 16 * 8 + x)] =
                    rgba(m.vce.colour_table[v ? tile_palette * 16 + v : 0] & 0x1FF);
            }
    upload(renderer, tiles_texture, 128, 128, pixels);
    if (tiles_texture) ImGui::Image(reinterpret_cast<ImTextureID>(tiles_texture), ImVec2(256, 256));
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::SetNextItemWidth(120);
    ImGui::SliderInt("palette##patterns", &sprite_palette, 0, 15);
    std::vector<uint32_t> patterns(128 * 128);
    // Tile 100 gives pattern 25, both at word 1600. The two pictures cover the same amount of
    // VRAM, 4096 words: 256 tiles or 64 patterns.
    const int first_pattern = first_tile / 4;   // 64 words a pattern, 16 a tile
    for (int p = 0; p < 64; ++p)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int v = pattern_pixel(m, uint32_t(first_pattern + p) * 64, x, y);
                // The sprites' palettes are the second half of the colour table, from entry 256.
                patterns[size_t((p / 8 * 16 + y) * 128 + p % 8 * 16 + x)] =
                    rgba(m.vce.colour_table[v ? 256 + sprite_palette * 16 + v : 0] & 0x1FF);
            }
    upload(renderer, patterns_texture, 128, 128, patterns);
    if (patterns_texture) ImGui::Image(reinterpret_cast<ImTextureID>(patterns_texture), ImVec2(256, 256));
    ImGui::EndGroup();
}

void draw_map(SDL_Renderer* renderer, const Machine& m) {
    // A size of zero is taken as 32, which keeps the picture from being empty and the remainders
    // below from dividing by zero.
    const int w = m.vdc.map_width ? m.vdc.map_width : 32, h = m.vdc.map_height ? m.vdc.map_height : 32;
    std::vector<uint32_t> pixels(size_t(w) * 8 * size_t(h) * 8);
    for (int ty = 0; ty < h; ++ty)
        for (int tx = 0; tx < w; ++tx) {
            // The map lies at the start of VRAM, row after row. An entry has the palette in its
            // top four bits and the tile in the other twelve: 0x3123 is tile 0x123, at word
            // 0x1230, in palette 3.
            const uint16_t entry = m.vdc.vram[ty * w + tx];
            const int palette = entry >> 12;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const int v = tile_pixel(m, uint32_t(entry & 0x0FFF) * 16, x, y);
                    pixels[size_t(ty * 8 + y) * size_t(w * 8) + size_t(tx * 8 + x)] =
                        rgba(m.vce.colour_table[v ? palette * 16 + v : 0] & 0x1FF);
                }
        }
    upload(renderer, map_texture, w * 8, h * 8, pixels);
    if (!map_texture) return;
    // Maps wider than 512 pixels are shrunk to fit: one of 128 tiles is 1024 pixels wide and is
    // drawn at half size. The outline below uses the same scale.
    const float scale = w * 8 > 512 ? 512.0f / float(w * 8) : 1.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Image(reinterpret_cast<ImTextureID>(map_texture), ImVec2(float(w * 8) * scale, float(h * 8) * scale));
    // The part on screen, from the scroll registers and the display's size.
    const int sx = m.vdc.vdc_registers[7] & 0x3FF, sy = m.vdc.vdc_registers[8] & 0x1FF;
    // last_line is itself on screen, so the height is one more.
    const int view_w = m.vdc.display_width ? m.vdc.display_width : 256, view_h = m.scan.last_line + 1;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The screen can run over the map's edge and come in again at the other side, so the outline
    // is drawn nine times, a whole map apart, and clipped to the picture. On a 512-pixel map,
    // scroll 400 with a 256-pixel view shows 400 to 512 from the middle copy and 0 to 144 from the
    // one to its left.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            // The scroll can be larger than the map and is brought inside it first: 700 on a
            // 256-pixel map is 188.
            const float x0 = at.x + float(sx % (w * 8) + dx * w * 8) * scale;
            const float y0 = at.y + float(sy % (h * 8) + dy * h * 8) * scale;
            draw->PushClipRect(at, ImVec2(at.x + float(w * 8) * scale, at.y + float(h * 8) * scale), true);
            draw->AddRect(ImVec2(x0, y0), ImVec2(x0 + float(view_w) * scale, y0 + float(view_h) * scale),
                          IM_COL32(255, 255, 0, 255), 0, 0, 2);
            draw->PopClipRect();
        }
    ImGui::Text("Map %d x %d tiles, scroll %d, %d", w, h, sx, sy);
}

void draw_sprites(const Machine& m) {
    // EndTable may be called only when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("sprites", 8, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_Borders,
                           ImVec2(0, 300)))
        return;
    for (const char* h : {"#", "sprite", "x", "y", "size", "flip", "prio", "pal"}) ImGui::TableSetupColumn(h);
    ImGui::TableHeadersRow();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (int i = 0; i < 64; ++i) {
        // Four words a sprite: y, x, pattern and attributes.
        const uint16_t* s = &m.scan.satb[i * 4];
        // Positions are stored with an offset, 64 for y and 32 for x, so that a sprite can be
        // partly above or left of the picture; such a one is listed with a negative number. The
        // pattern number starts at bit 1 of its word: 0x0246 is pattern 0x123.
        const int y = (s[0] & 0x3FF) - 64, x = (s[1] & 0x3FF) - 32, pattern = (s[2] >> 1) & 0x3FF;
        // The width comes from one bit and the height from two, where 2 and 3 both mean 64 lines.
        // Attributes 0x1180 give a 32x32 sprite in front with palette 0.
        const int attr = s[3], cgx = (attr >> 8) & 1, cgy = (attr >> 12) & 3;
        const int palette = attr & 15;
        // High enough for the 32-pixel picture of the sprite.
        ImGui::TableNextRow(0, 34);
        ImGui::TableNextColumn();
        ImGui::Text("%d", i);
        ImGui::TableNextColumn();
        // The sprite's first 16x16 cell, two screen pixels a pixel.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        for (int py = 0; py < 16; ++py)
            for (int px = 0; px < 16; ++px) {
                // A flipped sprite is read backwards: with the x flip, screen column 0 shows
                // pattern column 15.
                const int v = pattern_pixel(m, uint32_t(pattern) * 64, (attr & 0x0800) ? 15 - px : px,
                                            (attr & 0x8000) ? 15 - py : py);
                // Colour 0 is transparent in a sprite, so the row's background is left to show
                // through.
                if (!v) continue;
                const uint32_t c = rgba(m.vce.colour_table[256 + palette * 16 + v] & 0x1FF);
                draw->AddRectFilled(ImVec2(at.x + float(px * 2), at.y + float(py * 2)),
                                    ImVec2(at.x + float(px * 2 + 2), at.y + float(py * 2 + 2)),
                                    IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255));
            }
        // Claims the picture's room in the cell, which the rectangles alone don't.
        ImGui::Dummy(ImVec2(32, 32));
        ImGui::TableNextColumn();
        ImGui::Text("%d", x);
        ImGui::TableNextColumn();
        ImGui::Text("%d", y);
        ImGui::TableNextColumn();
        ImGui::Text("%dx%d", cgx ? 32 : 16, cgy == 0 ? 16 : cgy == 1 ? 32 : 64);
        ImGui::TableNextColumn();
        ImGui::Text("%s%s", (attr & 0x0800) ? "X" : "-", (attr & 0x8000) ? "Y" : "-");
        ImGui::TableNextColumn();
        ImGui::TextUnformatted((attr & 0x80) ? "front" : "back");
        ImGui::TableNextColumn();
        ImGui::Text("%d", palette);
    }
    ImGui::EndTable();
}

}  // namespace

void draw_video_window(bool* open, SDL_Renderer* renderer) {
    if (!ImGui::Begin("Video", open)) {
        ImGui::End();
        return;
    }
    // The tabs are drawn inside the callback, so the copy can't change under them, but the run
    // can't start its next frame until they are done. Only the open tab's function is called, so
    // the others' pixels are not worked out.
    if (!debug_read([&](const Machine& m, const Debugger&) {
            if (ImGui::BeginTabBar("video")) {
                if (ImGui::BeginTabItem("Tiles and patterns")) {
                    draw_tiles(renderer, m);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Background map")) {
                    draw_map(renderer, m);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Sprites")) {
                    draw_sprites(m);
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem("Colours")) {
                    draw_palette(m);
                    ImGui::EndTabItem();
                }
                ImGui::EndTabBar();
            }
        }))
        ImGui::TextDisabled("No card runs.");
    // ImGui wants End for each Begin, whatever Begin returned, which is why the early return above
    // calls it too.
    ImGui::End();
}
