// The threads of a run together, for ThreadSanitizer: the window thread
// (this one) sends every settings command and stylus press while the
// emulation thread runs cards; runs end by the quit request and by Exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "desktop/internal.h"
#include "desktop/machine_actions.h"
#include "desktop/window.h"
#include "frontend/emulation.h"
#include "frontend/handheld_view.h"
#include "tests/machine/temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The window's own commands, as its menus and keys run them.
void open_window() { apply_config(Config()); }
int load(const std::string& card) { return start_run(card.c_str(), nullptr); }
bool running() { return run_in_progress() != 0; }
void settings_and_stylus(int step)
{
    static const int commands[] = {IDM_VIDEO_NORMAL, IDM_SOUND_OFF, IDM_FRAMES_1, IDM_VIDEO_LANDSCAPE,
                                   IDM_FRAMES_4, IDM_SOUND_ON, IDM_FRAMES_2, IDM_VIDEO_CONSOLE,
                                   IDM_TURBO_I_OFF + 2};
    window_command(commands[step % 9]);
    desktop_set_stylus(stylus_buttons(step * 37 % 240, step * 53 % 320, window_settings().landscape.load()));
    desktop_set_stylus(0);
}
void exit_during_run()
{
    window_command(IDM_FILE_EXIT);
    end_run_and_wait();
}
void close_window() { apply_config(Config()); }

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit)
{
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ThreadedSession, LoadPlayChangeEverySettingQuitLoadAgainExitDuringARun)
{
    const std::string cards = MAROVANE_CARDS;
    const std::vector<std::string> session = {cards + "/sound_tone.pce", cards + "/video_sprites.pce",
                                              cards + "/robust_counter.pce"};
    for (const std::string& card : session)
        if (!fs::exists(card))
            GTEST_SKIP() << "no " << card << " (cc65 missing?)";
    TempDir dir;
    set_data_folder(dir.path.string());
    open_window();

    int step = 0;
    for (size_t run = 0; run < session.size(); ++run) {
        SCOPED_TRACE(session[run]);
        ASSERT_EQ(load(session[run]), 1);
        ASSERT_TRUE(wait_until(running, 10s));
        // Settle on at least twenty frames of play with the settings moving.
        uint64_t start = desktop_frames_sampled();
        ASSERT_TRUE(wait_until(
            [&] {
                settings_and_stylus(step++);
                return desktop_frames_sampled() >= start + 20;
            },
            20s));
        if (run + 1 < session.size()) {
            request_quit();   // as the quit key does
            ASSERT_TRUE(wait_until([] { return !running(); }, 20s));
        } else {
            exit_during_run();
            EXPECT_FALSE(running());
        }
    }
    close_window();
    set_data_folder({});
    // Every run ended in order, so the last card's save is on disk.
    std::vector<uint8_t> saved = read_file(dir / "backup.dat");
    ASSERT_EQ(saved.size(), 8192u);
}

}  // namespace
