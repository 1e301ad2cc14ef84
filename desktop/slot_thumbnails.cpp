// The State menu's thumbnails: the picture each slot's file keeps, shown
// under a menu of slots for the slot the mouse or the keyboard is on, or
// for the current slot. Read from the file once and again only when the
// slot is saved over.
#include "desktop/window_parts.h"
#include "frontend/states.h"

namespace window_parts {

namespace {

struct Thumbnail {
    std::string path;
    std::time_t saved = 0;
    SDL_Texture* texture = nullptr;
    int width = 0, lines = 0;
};
Thumbnail thumbnails[state_slots_shown];

void forget(Thumbnail& t) {
    if (t.texture) SDL_DestroyTexture(t.texture);
    t = Thumbnail();
}

// The slot's thumbnail as a texture, made again when its file changed;
// nullptr for a slot without one.
const Thumbnail* thumbnail_of(int slot) {
    Thumbnail& t = thumbnails[slot - 1];
    const SlotInfo info = slot_info(slot);
    const std::string path = slot_path(slot);
    if (!info.used) {
        forget(t);
        return nullptr;
    }
    if (t.path == path && t.saved == info.saved) return t.texture ? &t : nullptr;
    forget(t);
    t.path = path;
    t.saved = info.saved;
    StateThumbnail picture;
    if (!read_state_thumbnail(path, &picture) || picture.width <= 0 || picture.lines <= 0) return nullptr;
    std::vector<uint32_t> rgb(picture.pixels.size());
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = colour_xrgb8888(picture.pixels[i]);
    t.texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, picture.width,
                                  picture.lines);
    if (!t.texture) return nullptr;
    SDL_UpdateTexture(t.texture, nullptr, rgb.data(), picture.width * 4);
    t.width = picture.width;
    t.lines = picture.lines;
    return &t;
}

}  // namespace

void draw_slot_thumbnail(int slot) {
    if (slot < 1 || slot > state_slots_shown) return;
    const Thumbnail* t = thumbnail_of(slot);
    if (!t) return;
    ImGui::Separator();
    // At the television's 4:3, as the console view shows it.
    ImGui::Image(reinterpret_cast<ImTextureID>(t->texture), ImVec2(160, 120));
}

void drop_slot_thumbnails() {
    for (Thumbnail& t : thumbnails) forget(t);
}

}  // namespace window_parts
