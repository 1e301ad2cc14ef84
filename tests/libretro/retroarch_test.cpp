// The core inside a real front end: Debian's RetroArch, headless (null
// video, audio and input drivers, software screenshots), runs a card for a
// fixed number of frames and writes the last frame; it must be the headless
// runner's picture of the same frame at RGB565 precision. Skipped when
// RetroArch is not installed.
#include <gtest/gtest.h>

#include <memory>

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/image_files.h"
#include "machine/machine.h"
#include "headless/session.h"
#include "tests/machine/temp_files.h"
#include "tests/robustness/child.h"
#include "video/colour.h"
#include "video/present.h"

namespace {

std::string shared_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return env ? env : MAROVANE_SHARED_DIR;
}

std::string find_retroarch() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/retroarch";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return {};
}

uint16_t rgb565_of_colour(uint16_t colour) {
    const Rgb8 rgb = colour_rgb8(colour);
    return uint16_t(((rgb.r >> 3) << 11) | ((rgb.g >> 2) << 5) | (rgb.b >> 3));
}

struct Screenshot {
    unsigned width = 0, height = 0;
    std::vector<uint16_t> rgb565;
};

bool read_screenshot(const std::string& path, Screenshot* shot) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    shot->width = image.width;
    shot->height = image.height;
    shot->rgb565.resize(size_t(image.width) * image.height);
    for (size_t i = 0; i < shot->rgb565.size(); ++i)
        shot->rgb565[i] = uint16_t(((rgb[3 * i] >> 3) << 11) | ((rgb[3 * i + 1] >> 2) << 5) | (rgb[3 * i + 2] >> 3));
    return true;
}

// What the front end is told: drivers that need no display, sound device or
// input device, no menu, and every folder it writes in our scratch folder.
void write_config(const TempDir& dir) {
    for (const char* sub : {"states", "saves", "shots", "info", "system"})
        std::filesystem::create_directories(dir / sub);
    std::ofstream cfg(dir / "retroarch.cfg");
    cfg << "video_driver = \"null\"\n"
           "audio_driver = \"null\"\n"
           "input_driver = \"null\"\n"
           "joypad_driver = \"null\"\n"
           "menu_driver = \"null\"\n"
           "video_gpu_screenshot = \"false\"\n"
           "config_save_on_exit = \"false\"\n"
           "savestate_directory = \"" << dir / "states" << "\"\n"
           "savefile_directory = \"" << dir / "saves" << "\"\n"
           "screenshot_directory = \"" << dir / "shots" << "\"\n"
           "system_directory = \"" << dir / "system" << "\"\n"
           // A folder of our own: the front end reads our info file only.
           "libretro_info_path = \"" << dir / "info" << "\"\n";
    std::filesystem::copy_file(MAROVANE_LIBRETRO_INFO, dir / "info/marovane_libretro.info");
}

ChildResult run_retroarch(const std::string& retroarch, const TempDir& dir, const std::string& card,
                          int frames, const std::string& shot) {
    const std::string home = dir.path.string();
    return run_child(
        [&] {
            // The front end keeps its own files under HOME; ours is scratch.
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            if (*MAROVANE_ASAN_RUNTIME) {
                // A sanitized core needs its runtime loaded first; the front
                // end's own leaks are not ours to report.
                setenv("LD_PRELOAD", MAROVANE_ASAN_RUNTIME, 1);
                setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            }
            if (chdir(home.c_str()) != 0) return 126;
            const std::string config = "--config=" + dir / "retroarch.cfg";
            const std::string max_frames = "--max-frames=" + std::to_string(frames);
            const std::string shot_path = "--max-frames-ss-path=" + shot;
            const char* argv[] = {retroarch.c_str(), config.c_str(), "-L", MAROVANE_LIBRETRO_CORE,
                                  card.c_str(), max_frames.c_str(), "--max-frames-ss",
                                  shot_path.c_str(), nullptr};
            execv(retroarch.c_str(), const_cast<char* const*>(argv));
            std::perror(retroarch.c_str());
            return 127;
        },
        ChildLimits{false, -1, 120});
}

struct Case {
    const char* name;
    const char* card;   // "cards/x.pce" is one of ours, "roms/x.pce" a shared program
    int frames;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class RetroArch : public testing::TestWithParam<Case> {};

TEST_P(RetroArch, ScreenshotIsTheHeadlessPicture) {
    const std::string retroarch = find_retroarch();
    if (retroarch.empty()) GTEST_SKIP() << "RetroArch is not installed";
    const Case& c = GetParam();
    const std::string name = c.card;
    const std::string card = name.rfind("cards/", 0) == 0 ? std::string(MAROVANE_CARDS) + "/" + name.substr(6)
                                                          : shared_dir() + "/" + name;
    if (!std::filesystem::exists(card)) GTEST_SKIP() << card << " is not there";

    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    write_config(dir);
    const std::string shot = dir / "shot.png";
    const ChildResult run = run_retroarch(retroarch, dir, card, c.frames, shot);
    ASSERT_FALSE(run.hung) << run.output;
    ASSERT_EQ(run.status, 0) << run.output;
    Screenshot got;
    ASSERT_TRUE(read_screenshot(shot, &got)) << "no screenshot\n" << run.output;
    // Kept in the build folder for a person to look at.
    std::filesystem::create_directories(MAROVANE_SCREENSHOTS);
    std::filesystem::copy_file(shot, std::string(MAROVANE_SCREENSHOTS) + "/" + c.name + ".png",
                               std::filesystem::copy_options::overwrite_existing);
    // The card's saved games went where we said, at the size of the backup RAM.
    const auto srm = dir / ("saves/" + std::filesystem::path(card).stem().string() + ".srm");
    EXPECT_TRUE(std::filesystem::exists(srm)) << run.output;
    if (std::filesystem::exists(srm)) {
        EXPECT_EQ(std::filesystem::file_size(srm), 8192u);
    }

    // The front end's last frame is the core's frame frames - 1 (counted
    // from 0): the headless picture of that frame.
    HeadlessOptions options;
    options.frames = c.frames - 1;
    options.capture_picture = true;
    const std::unique_ptr<Machine> headless = std::make_unique<Machine>();
    options.machine = headless.get();
    const HeadlessResult expected = headless_run(card, options);
    ASSERT_TRUE(expected.started);
    const int first_line = headless->scan.first_line;
    ASSERT_EQ(int(got.width), expected.picture_width);
    ASSERT_GE(got.height, 224u);
    ASSERT_LE(got.height, 240u);
    const int x0 = (frame_pitch - expected.picture_width) / 2;
    int differing = 0;
    for (unsigned y = 0; y < got.height; ++y)
        for (unsigned x = 0; x < got.width; ++x) {
            const uint16_t want = rgb565_of_colour(expected.picture[(first_line + y) * frame_pitch + x0 + x]);
            const uint16_t seen = got.rgb565[y * got.width + x];
            if (seen != want && differing++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << seen << " instead of " << want;
        }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Cards, RetroArch,
                         testing::Values(Case{"Demo", "cards/demo.pce", 120},
                                         Case{"TravellingSprite", "roms/tutorial6.pce", 75},
                                         Case{"WideSlideshow", "roms/slideshow.pce", 200}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
