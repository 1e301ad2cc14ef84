// The console view's picture in the window: its layout (desktop/picture.h),
// the sharp fill's two steps and the scanline look; and the Video menu's
// picture choices with the commands they run.
#include "desktop/window_parts.h"

namespace window_parts {

namespace {

// Darkens the second row of each pair of the lines drawn in area, each
// ky rows high, when the layout l has whole rows for it.
void darken_rows(const PictureLayout& l, const SDL_Rect& area, int lines, int ky) {
    if (app.picture.scanlines <= 0 || !scanlines_fit(l)) return;
    std::vector<SDL_Rect> rows;
    rows.reserve(size_t(lines) * size_t(ky / 2 + 1));
    for (int line = 0; line < lines; ++line)
        for (int r = 0; r < ky; ++r)
            if (scanline_row(r, ky)) rows.push_back(SDL_Rect{area.x, area.y + line * ky + r, area.w, 1});
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, Uint8((std::min(app.picture.scanlines, 100) * 255 + 50) / 100));
    SDL_RenderFillRects(app.renderer, rows.data(), int(rows.size()));
    SDL_SetRenderDrawBlendMode(app.renderer, SDL_BLENDMODE_NONE);
}

// The whole-multiple step of the sharp fill, made again when its size changes.
SDL_Texture* sharp_step(int w, int h) {
    if (app.sharp_texture && app.sharp_w == w && app.sharp_h == h) return app.sharp_texture;
    if (app.sharp_texture) SDL_DestroyTexture(app.sharp_texture);
    app.sharp_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    app.sharp_w = app.sharp_texture ? w : 0;
    app.sharp_h = app.sharp_texture ? h : 0;
    if (app.sharp_texture) SDL_SetTextureScaleMode(app.sharp_texture, SDL_ScaleModeLinear);
    return app.sharp_texture;
}

}  // namespace

void draw_console_picture(int window_w, int window_h) {
    PictureLayout l = picture_layout(window_w, window_h, app.native.width, app.native.lines, app.picture);
    SDL_Rect src{l.src_x, l.src_y, l.src_w, l.src_h};
    SDL_Rect dst{l.x, l.y, l.w, l.h};
    SDL_Texture* step = l.smooth ? sharp_step(l.src_w * l.kx, l.src_h * l.ky) : nullptr;
    // Whole multiples, or a fill that came out a whole size: one step.
    if (!step) {
        SDL_RenderCopy(app.renderer, app.native_texture, &src, &dst);
        darken_rows(l, dst, l.src_h, l.ky);
        return;
    }
    // Pixels repeated to the largest whole multiple that fits, then one
    // smooth step to the window: the edges blur by a pixel at most, and no
    // pixel comes out wider than its neighbours.
    SDL_Rect whole{0, 0, app.sharp_w, app.sharp_h};
    SDL_SetRenderTarget(app.renderer, step);
    SDL_RenderCopy(app.renderer, app.native_texture, &src, &whole);
    darken_rows(l, whole, l.src_h, l.ky);
    SDL_SetRenderTarget(app.renderer, nullptr);
    SDL_RenderCopy(app.renderer, step, nullptr, &dst);
}

int picture_checked(int id) {
    const PictureOptions& p = app.picture;
    if (id == IDM_VIDEO_ASPECT_TV) return p.aspect == aspect_tv;
    if (id == IDM_VIDEO_ASPECT_SQUARE) return p.aspect == aspect_square;
    if (id == IDM_VIDEO_SCALING_INTEGER) return p.scaling == scaling_integer;
    if (id == IDM_VIDEO_SCALING_SHARP) return p.scaling == scaling_sharp;
    if (id == IDM_VIDEO_CROP_SIDES) return p.crop_sides;
    for (int i = 0; i < 3; ++i)
        if (id == IDM_VIDEO_CROP_LINES_0 + i) return p.crop_lines == crop_line_choices[i];
    for (int i = 0; i < 4; ++i)
        if (id == IDM_VIDEO_SCANLINES_OFF + i) return p.scanlines == scanline_choices[i];
    return -1;
}

// A choice changes that one setting, in force and in the settings file (the
// card's own, while it has them): what the command line put over the
// others holds for this run only.
void picture_command(int id) {
    const int sides = !app.picture.crop_sides;
    for (PictureOptions* p : {&app.picture, &device_config().picture}) {
        if (id == IDM_VIDEO_ASPECT_TV) p->aspect = aspect_tv;
        else if (id == IDM_VIDEO_ASPECT_SQUARE) p->aspect = aspect_square;
        else if (id == IDM_VIDEO_SCALING_INTEGER) p->scaling = scaling_integer;
        else if (id == IDM_VIDEO_SCALING_SHARP) p->scaling = scaling_sharp;
        else if (id == IDM_VIDEO_CROP_SIDES) p->crop_sides = sides;
        else if (id >= IDM_VIDEO_CROP_LINES_0 && id < IDM_VIDEO_CROP_LINES_0 + 3)
            p->crop_lines = crop_line_choices[id - IDM_VIDEO_CROP_LINES_0];
        else if (id >= IDM_VIDEO_SCANLINES_OFF && id < IDM_VIDEO_SCANLINES_OFF + 4)
            p->scanlines = scanline_choices[id - IDM_VIDEO_SCANLINES_OFF];
    }
    fit_window();
}

void draw_picture_menus() {
    auto item = [](const char* label, int id) {
        if (ImGui::MenuItem(label, nullptr, picture_checked(id) == 1)) window_command(id);
    };
    if (ImGui::BeginMenu("Aspect")) {
        item("4:3 (television)", IDM_VIDEO_ASPECT_TV);
        item("Square pixels", IDM_VIDEO_ASPECT_SQUARE);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Scaling")) {
        item("Whole multiples", IDM_VIDEO_SCALING_INTEGER);
        item("Sharp fill", IDM_VIDEO_SCALING_SHARP);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Overscan")) {
        item("Show every line", IDM_VIDEO_CROP_LINES_0);
        item("Crop 8 lines top and bottom", IDM_VIDEO_CROP_LINES_0 + 1);
        item("Crop 16 lines top and bottom", IDM_VIDEO_CROP_LINES_0 + 2);
        ImGui::Separator();
        item("Crop the side columns", IDM_VIDEO_CROP_SIDES);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Scanlines")) {
        item("Off", IDM_VIDEO_SCANLINES_OFF);
        ImGui::TextDisabled("(at whole multiples)");
        for (int i = 1; i < 4; ++i) {
            std::string label = std::to_string(scanline_choices[i]) + "% darker";
            item(label.c_str(), IDM_VIDEO_SCANLINES_OFF + i);
        }
        ImGui::EndMenu();
    }
    // The same choice as the Controllers menu's: the card keeps its picture
    // with its controllers.
    if (ImGui::MenuItem("Picture for this card", nullptr, menu_checked(IDM_FOR_THIS_CARD) == 1,
                        menu_enabled(IDM_FOR_THIS_CARD)))
        window_command(IDM_FOR_THIS_CARD);
}

}  // namespace window_parts
