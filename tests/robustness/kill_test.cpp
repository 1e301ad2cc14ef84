// SIGKILL at any moment of a run that saves: the backup file is always the
// old 8,192 bytes or the complete new ones, never a cut or a mix. The
// counter card adds one to every byte of bank 0xF7 each run, so the two are
// told apart byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/machine/temp_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

pid_t start_run(const std::string& card, const std::string& data)
{
    const char* argv[] = {MAROVANE_BINARY, "--headless", card.c_str(), "--frames", "6",
                          "--data-dir", data.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, MAROVANE_BINARY, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool all_bytes(const std::vector<uint8_t>& file, uint8_t value)
{
    return file.size() == 8192 &&
           std::all_of(file.begin(), file.end(), [&](uint8_t b) { return b == value; });
}

TEST(KilledRun, BackupIsTheOldFileOrTheWholeNewOne)
{
    std::string card = std::string(MAROVANE_CARDS) + "/robust_counter.pce";
    if (!fs::exists(card))
        GTEST_SKIP() << "no " << card << " (cc65 missing?)";
    TempDir dir;
    std::string data = dir / "data";
    std::string backup = data + "/backup.dat";
    fs::create_directory(data);

    // How long a whole run takes here (the save is at its very end).
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        auto start = clock_type::now();
        pid_t pid = start_run(card, data);
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        times.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    double run_seconds = times[2];
    ASSERT_TRUE(all_bytes(read_file(backup), 5));

    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> moment(0, 1.5);
    double window = run_seconds;
    int kept_old = 0, saved_new = 0, saved_before = 0;
    uint8_t value = 5;
    auto deadline = clock_type::now() + std::chrono::seconds(25);
    for (int i = 0; i < 200 && clock_type::now() < deadline; ++i) {
        // A machine that got slower since the measurement would never let a
        // run reach its save: widen the window when none did for a while.
        if (i % 50 == 49) {
            if (saved_new == saved_before)
                window *= 1.5;
            saved_before = saved_new;
        }
        pid_t pid = start_run(card, data);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(window * moment(random)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        std::vector<uint8_t> file = read_file(backup);
        if (all_bytes(file, value)) {
            ++kept_old;
        } else if (all_bytes(file, uint8_t(value + 1))) {
            ++saved_new;
            ++value;
        } else {
            size_t odd = 0;
            while (odd < file.size() && (file[odd] == value || file[odd] == uint8_t(value + 1)))
                ++odd;
            FAIL() << "kill " << i << ": the backup is " << file.size() << " bytes, expected 8192 of "
                   << int(value) << " or of " << int(value + 1) << " (first other byte at " << odd << ")";
        }
    }
    // The kill moments must have fallen on both sides of the save.
    EXPECT_GT(kept_old, 0);
    EXPECT_GT(saved_new, 0);
    RecordProperty("kept_old", kept_old);
    RecordProperty("saved_new", saved_new);
    // A kill between creating the new file and renaming it over the old one
    // leaves the unfinished new file beside it: litter, never a loss.
    int scraps = 0;
    for (const auto& entry : fs::directory_iterator(data))
        scraps += entry.path().filename() != "backup.dat";
    std::printf("runs of %.0f ms killed: %d kept the old file, %d had saved the new one, "
                "%d unfinished new files left beside it\n",
                run_seconds * 1000, kept_old, saved_new, scraps);
}

}  // namespace
