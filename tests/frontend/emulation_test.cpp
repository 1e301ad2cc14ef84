#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "frontend/emulation.h"
#include "frontend/input.h"
#include "frontend/settings.h"
#include "frontend/keys_headless.h"
#include "frontend/keys.h"
#include "frontend/wave_out.h"
#include "frontend/audio_out.h"
#include "frontend/shell.h"
#include "video/present.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test, and puts it back.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvOverride() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }
private:
    const char* name_;
    bool had_;
    std::string old_;
};

fs::path scratch_root() { return fs::temp_directory_path() / ("marovane-host-test-" + std::to_string(getpid())); }

fs::path scratch_folder(const char* name) {
    fs::path p = scratch_root() / name;
    fs::remove_all(p);
    return p;
}

// The scratch folders go when the tests are done.
struct ScratchCleanup : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(scratch_root(), ec);
    }
};
const ::testing::Environment* const scratch_cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

struct FolderCase {
    const char* name;
    const char* chosen;
    const char* xdg;
    const char* home;
    const char* expected;
};

TEST(DataFolder, ChoiceThenXdgThenHome) {
    const FolderCase cases[] = {
        {"chosen wins", "/srv/saves", "/xdg", "/home/u", "/srv/saves"},
        {"xdg data home", "", "/xdg", "/home/u", "/xdg/marovane"},
        {"relative xdg is ignored", "", "rel/xdg", "/home/u", "/home/u/.local/share/marovane"},
        {"empty xdg is ignored", "", "", "/home/u", "/home/u/.local/share/marovane"},
        {"no xdg", "", nullptr, "/home/u", "/home/u/.local/share/marovane"},
    };
    for (const FolderCase& c : cases) {
        EnvOverride xdg("XDG_DATA_HOME", c.xdg);
        EnvOverride home("HOME", c.home);
        set_data_folder(c.chosen);
        EXPECT_EQ(data_folder(), c.expected) << c.name;
    }
    set_data_folder({});
}

TEST(DataFolder, RootFilesOfTheHandheldMapIntoIt) {
    set_data_folder("/d");
    EXPECT_EQ(map_handheld_path("/backup.dat"), "/d/backup.dat");
    EXPECT_EQ(map_handheld_path("/CART.PCE"), "/d/CART.PCE");
    EXPECT_EQ(map_handheld_path("/home/u/CART.PCE"), "/home/u/CART.PCE");
    EXPECT_EQ(map_handheld_path("/other.pce"), "/other.pce");
    EXPECT_EQ(map_handheld_path("cards/game.pce"), "cards/game.pce");
    set_data_folder({});
}

TEST(DataFolder, IsMadeWithItsParentsPrivately) {
    fs::path base = scratch_folder("made");
    fs::path folder = base / "a" / "b" / "marovane";
    set_data_folder(folder.string());
    std::string error;
    ASSERT_EQ(ensure_data_folder(&error), 1) << error;
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(ensure_data_folder(&error), 1) << "an existing folder is fine";
    set_data_folder({});
    fs::remove_all(base);
}

TEST(DataFolder, AFileInTheWayIsReportedWithItsPath) {
    fs::path base = scratch_folder("blocked");
    fs::create_directories(base);
    std::ofstream(base / "file") << "x";
    set_data_folder((base / "file" / "marovane").string());
    std::string error;
    EXPECT_EQ(ensure_data_folder(&error), 0);
    EXPECT_NE(error.find((base / "file").string()), std::string::npos) << error;
    set_data_folder((base / "file").string());
    EXPECT_EQ(ensure_data_folder(&error), 0);
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    set_data_folder({});
    fs::remove_all(base);
}

TEST(CardPath, StartsAtTheRootCardAndRefusesPathsThatDoNotFit) {
    EXPECT_STREQ(card_path, "/CART.PCE");
    std::string fits(card_path_size - 1, 'a');
    fits[0] = '/';
    ASSERT_EQ(set_card_path(fits.c_str()), 1);
    EXPECT_EQ(std::string(card_path), fits);
    std::string too_long(card_path_size, 'b');
    EXPECT_EQ(set_card_path(too_long.c_str()), 0);
    EXPECT_EQ(std::string(card_path), fits) << "a refused path leaves the old one";
    ASSERT_EQ(set_card_path("/CART.PCE"), 1);
}

TEST(CardFile, OnlyReadableRegularFilesPass) {
    fs::path base = scratch_folder("cards");
    fs::create_directories(base);
    std::ofstream(base / "card.pce") << std::string(8192, '\0');
    std::string error;
    EXPECT_EQ(check_card_file((base / "card.pce").string(), &error), 1) << error;
    EXPECT_EQ(check_card_file((base / "missing.pce").string(), &error), 0);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_EQ(check_card_file(base.string(), &error), 0);
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
    EXPECT_EQ(check_card_file("/dev/null", &error), 0);
    fs::remove_all(base);
}

// A shell that writes down what it was asked, in order.
std::vector<std::string> shell_calls;
const ShellBackend recording_shell = {
    [](const char*, const char* caption, unsigned) {
        shell_calls.push_back(std::string("message ") + caption);
        return IDOK;
    },
    [](int shown) { shell_calls.push_back(shown ? "menu shown" : "menu hidden"); },
    [](int flags) { shell_calls.push_back("full screen " + std::to_string(flags)); },
    [] { shell_calls.push_back("invalidate"); },
    [] { shell_calls.push_back("pace"); },
};

TEST(EmulationThread, CardThatDoesNotOpenGivesTheScreenBackAtOnce) {
    fs::path base = scratch_folder("thread");
    set_data_folder((base / "data").string());
    ASSERT_EQ(set_card_path((base / "missing.pce").c_str()), 1);
    set_shell_backend(&recording_shell);

    const std::vector<std::string> expected = {"menu hidden", "full screen 2", "full screen 1",
                                               "invalidate", "menu shown"};
    for (int run = 0; run < 2; ++run) {
        shell_calls.clear();
        EXPECT_EQ(emulation_thread(nullptr), 1u);
        EXPECT_EQ(shell_calls, expected) << "run " << run;
    }
    EXPECT_EQ(emulation_running.load(), 0);
    EXPECT_FALSE(fs::exists(base / "data" / "backup.dat")) << "no backup written for a card that did not open";
    EXPECT_TRUE(fs::is_directory(base / "data"));

    set_shell_backend(nullptr);
    set_data_folder({});
    set_card_path("/CART.PCE");
    fs::remove_all(base);
}

TEST(EmulationThread, RunsOnAThreadOfItsOwn) {
    fs::path base = scratch_folder("own-thread");
    set_data_folder((base / "data").string());
    ASSERT_EQ(set_card_path((base / "missing.pce").c_str()), 1);
    ASSERT_EQ(create_thread(emulation_thread, nullptr), 1);
    wait_for_threads();
    EXPECT_EQ(emulation_running.load(), 0);
    set_data_folder({});
    set_card_path("/CART.PCE");
    fs::remove_all(base);
}

TEST(EmulationThread, QuitRequestFromTheWindowThreadEndsTheRunAndKeepsTheBackup) {
    const char* env = std::getenv("MAROVANE_SHARED");
    fs::path card = fs::path(env && *env ? env : MAROVANE_SHARED_DIR) / "roms" / "helloworld.pce";
    if (!fs::exists(card))
        GTEST_SKIP() << "no " << card;
    fs::path base = scratch_folder("quit");
    set_data_folder((base / "data").string());
    ASSERT_EQ(set_card_path(card.c_str()), 1);
    set_key_backend(&headless_key_backend);
    headless_keys_script({}, -1);

    ASSERT_EQ(create_thread(emulation_thread, nullptr), 1);
    // Meanwhile this thread plays the window: taps, orientation changes.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (headless_keys_frames_sampled() < 30 && std::chrono::steady_clock::now() < give_up) {
        landscape_mode = 1 - landscape_mode;
        pen_down(120, 20);
        pen_up();
        fetch_key_list();
        std::this_thread::yield();
    }
    EXPECT_GE(headless_keys_frames_sampled(), 30);
    quit_requested = 1;
    wait_for_threads();

    EXPECT_EQ(emulation_running.load(), 0);
    ASSERT_TRUE(fs::exists(base / "data" / "backup.dat"));
    EXPECT_EQ(fs::file_size(base / "data" / "backup.dat"), 8192u);

    landscape_mode = 1;
    quit_requested = 0;
    set_key_backend(nullptr);
    set_data_folder({});
    set_card_path("/CART.PCE");
    fs::remove_all(base);
}

// A wave device some other program holds.
class HeldWave : public WaveBackend {
public:
    MMRESULT open(const WAVEFORMATEX&) override { return MMSYSERR_ALLOCATED; }
    void write(WAVEHDR*) override {}
    void reset() override {}
    void close() override {}
};

TEST(EmulationThread, HeldAudioDeviceIsReportedAndTheCardRunsSilently) {
    const char* env = std::getenv("MAROVANE_SHARED");
    fs::path card = fs::path(env && *env ? env : MAROVANE_SHARED_DIR) / "roms" / "playsample.pce";
    if (!fs::exists(card))
        GTEST_SKIP() << "no " << card;
    fs::path base = scratch_folder("held-audio");
    set_data_folder((base / "data").string());
    ASSERT_EQ(set_card_path(card.c_str()), 1);
    HeldWave held;
    wave_set_backend(&held);
    set_key_backend(&headless_key_backend);
    headless_keys_script({}, 20);
    set_shell_backend(&recording_shell);
    shell_calls.clear();

    EXPECT_EQ(emulation_thread(nullptr), 1u);

    std::vector<std::string> steps;
    int paced = 0;
    for (const std::string& call : shell_calls) {
        if (call == "pace") ++paced;
        else steps.push_back(call);
    }
    const std::vector<std::string> expected = {"menu hidden", "full screen 2", "message Error!",
                                               "full screen 1", "invalidate", "menu shown"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(paced, 21) << "one pace per sampled frame, the quit frame included";
    EXPECT_EQ(headless_keys_frames_sampled(), 21);
    EXPECT_EQ(audio_device_open, 0);
    EXPECT_EQ(fs::file_size(base / "data" / "backup.dat"), 8192u);

    set_shell_backend(nullptr);
    set_key_backend(nullptr);
    wave_set_backend(nullptr);
    set_data_folder({});
    set_card_path("/CART.PCE");
    fs::remove_all(base);
}

}  // namespace
