// The desktop's run of a card on a thread of its own: a card that does not
// open gives the window back at once, and a quit request from the window
// thread ends a run and keeps its saved games.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "desktop/internal.h"
#include "desktop/machine_actions.h"
#include "frontend/emulation.h"
#include "frontend/handheld_view.h"
#include "tests/machine/temp_files.h"

namespace {

namespace fs = std::filesystem;

TEST(DesktopRun, CardThatDoesNotOpenGivesTheWindowBackAtOnce) {
    TempDir dir;
    set_data_folder((dir.path / "data").string());
    RunSettings settings;
    for (int run = 0; run < 2; ++run) {
        desktop_run((dir.path / "missing.pce").string(), settings);
        desktop_run_ended();
        EXPECT_TRUE(desktop_menu_bar_shown()) << "run " << run;
    }
    EXPECT_FALSE(fs::exists(dir.path / "data" / "backup.dat")) << "no backup written for a card that did not open";
    EXPECT_TRUE(fs::is_directory(dir.path / "data"));
    set_data_folder({});
}

TEST(DesktopRun, QuitRequestFromTheWindowThreadEndsTheRunAndKeepsTheBackup) {
    const char* env = std::getenv("MAROVANE_SHARED");
    fs::path card = fs::path(env && *env ? env : MAROVANE_SHARED_DIR) / "roms" / "helloworld.pce";
    if (!fs::exists(card)) GTEST_SKIP() << "no " << card;
    TempDir dir;
    set_data_folder((dir.path / "data").string());
    RunSettings settings;   // the window's, which this thread plays
    const uint64_t start = desktop_frames_sampled();
    std::thread run([&] {
        desktop_run(card.string(), settings);
        desktop_run_ended();
    });
    // Meanwhile this thread plays the window: taps, orientation changes.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (desktop_frames_sampled() < start + 30 && std::chrono::steady_clock::now() < give_up) {
        settings.landscape.store(1 - settings.landscape.load());
        desktop_set_stylus(stylus_buttons(120, 20, settings.landscape.load()));
        desktop_set_stylus(0);
        std::this_thread::yield();
    }
    EXPECT_GE(desktop_frames_sampled(), start + 30);
    request_quit();
    run.join();
    ASSERT_TRUE(fs::exists(dir.path / "data" / "backup.dat"));
    EXPECT_EQ(fs::file_size(dir.path / "data" / "backup.dat"), 8192u);
    set_data_folder({});
}

}  // namespace
