// The three threads of a run together, for ThreadSanitizer: the window
// thread (this one) sends every settings command, stylus and activation
// message while the emulation thread runs cards and the wave device hands
// buffers back on its own thread; runs end by the quit request and by Exit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "frontend/emulation.h"
#include "frontend/input.h"
#include "frontend/settings.h"
#include "frontend/clock.h"
#include "frontend/keys_headless.h"
#include "frontend/shell.h"
#include "tests/machine/temp_files.h"
#ifdef MAROVANE_HAS_DESKTOP
#include "desktop/window.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef MAROVANE_HAS_DESKTOP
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
    pen_down(uint16_t(step * 37 % 240), uint16_t(step * 53 % 320));
    fetch_key_list();
    pen_up();
}
void exit_during_run()
{
    window_command(IDM_FILE_EXIT);
    end_run_and_wait();
}
void close_window() { apply_config(Config()); }
#else
// Without the desktop front end: the same stores and calls its window
// procedure makes, with the emulation thread started through the shell.
void open_window() {}
int load(const std::string& card)
{
    wait_for_threads();
    return set_card_path(card.c_str()) && create_thread(emulation_thread, nullptr);
}
bool running() { return emulation_running.load() != 0; }
void settings_and_stylus(int step)
{
    switch (step % 7) {
    case 0: landscape_mode.store(0); break;
    case 1: sound_on.store(0); break;
    case 2: frame_skip.store(1); break;
    case 3: landscape_mode.store(1); break;
    case 4: frame_skip.store(4); break;
    case 5: sound_on.store(1); break;
    default: frame_skip.store(2); break;
    }
    pen_down(uint16_t(step * 37 % 240), uint16_t(step * 53 % 320));
    fetch_key_list();
    pen_up();
}
void exit_during_run()
{
    quit_requested.store(1);
    wait_for_threads();
}
void close_window() {}
#endif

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
    clock_use_virtual(true);
    headless_keys_script({{0, 0x00}, {3, 0x11}, {6, 0x00}}, -1);
    open_window();

    int step = 0;
    for (size_t run = 0; run < session.size(); ++run) {
        SCOPED_TRACE(session[run]);
        ASSERT_EQ(load(session[run]), 1);
        ASSERT_TRUE(wait_until(running, 10s));
        // Settle on at least twenty frames of play with the settings moving.
        int start = headless_keys_frames_sampled();
        ASSERT_TRUE(wait_until(
            [&] {
                settings_and_stylus(step++);
                return headless_keys_frames_sampled() >= start + 20;
            },
            20s));
        if (run + 1 < session.size()) {
            quit_requested.store(1);   // as the quit key does
            ASSERT_TRUE(wait_until([] { return !running(); }, 20s));
        } else {
            exit_during_run();
            EXPECT_FALSE(running());
        }
    }
    wait_for_threads();
    close_window();
    clock_use_virtual(false);
    set_data_folder({});
    // Every run ended in order, so the last card's save is on disk.
    std::vector<uint8_t> saved = read_file(dir / "backup.dat");
    ASSERT_EQ(saved.size(), 8192u);
    landscape_mode.store(1);
    sound_on.store(1);
    frame_skip.store(2);
}

}  // namespace
