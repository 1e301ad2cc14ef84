// The screenshot key: the picture as the player sees it, upright, or the
// console view's native picture, written as a PNG in the data folder.
#include "desktop/window_parts.h"

namespace window_parts {

std::string screenshot_folder() { return data_folder() + "/screenshots"; }

// The picture as the player sees it, upright.
void take_screenshot() {
    if (!app.have_frame) {
        toast("No picture to keep yet");
        return;
    }
    std::error_code ec;
    fs::create_directories(screenshot_folder(), ec);
    std::string path = screenshot_folder() + "/" +
                       screenshot_file_name(app.running_card.empty() ? "marovane" : app.running_card,
                                            (long long)std::time(nullptr));
    for (int n = 2; fs::exists(path, ec); ++n)
        path = path.substr(0, path.rfind(n == 2 ? ".png" : "-")) + "-" + std::to_string(n) + ".png";
    std::string error;
    bool ok;
    if (app.view == view_console) {
        std::vector<uint16_t> pixels(size_t(app.native.width) * size_t(app.native.lines));
        for (int y = 0; y < app.native.lines; ++y)
            for (int x = 0; x < app.native.width; ++x)
                pixels[size_t(y * app.native.width + x)] = app.native.pixels[y * native_max_width + x];
        ok = app.native.width > 0 && app.native.lines > 0 &&
             write_png_colour9(path, pixels.data(), app.native.width, app.native.lines, &error);
    } else if (app.view == view_landscape) {
        ok = write_png_handheld(path, app.rotated, portrait_view_height, portrait_view_width, &error);
    } else {
        ok = write_png_handheld(path, app.display, portrait_view_width, portrait_view_height, &error);
    }
    if (ok) toast("Screenshot written: " + path);
    else toast("Screenshot not written: " + (error.empty() ? path : error));
}

}  // namespace window_parts

using namespace window_parts;

std::string screenshot_file_name(const std::string& card, long long unix_time) {
    std::time_t t = std::time_t(unix_time);
    std::tm local{};
    localtime_r(&t, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    std::string stem = fs::path(card).stem().string();
    // Only the name's own characters: a card called "../x" stays in the folder.
    for (char& ch : stem)
        if (ch == '/' || static_cast<unsigned char>(ch) < 0x20) ch = '_';
    if (stem.empty() || stem == "." || stem == "..") stem = "card";
    return stem + "-" + date + ".png";
}
