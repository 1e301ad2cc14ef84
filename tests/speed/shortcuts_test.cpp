// Every card of ours and every shared program, run with the execution loop's
// shortcuts and without them: the frames presented and the sound played must
// be the same, byte for byte, over a run with key presses.
// MAROVANE_SHORTCUT_FRAMES sets the run length (default 1500). Each run is on
// a machine of its own, so all start from the same power-on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "video/present.h"

namespace {

std::string shared_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return env ? env : MAROVANE_SHARED_DIR;
}

int run_frames() {
    const char* env = std::getenv("MAROVANE_SHORTCUT_FRAMES");
    return env ? std::max(1, std::atoi(env)) : 1500;
}

// One line for the run: started, frames presented, frame hash, samples
// played and their hash.
std::string run(const std::string& card, CpuShortcuts shortcuts) {
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    machine.shortcuts = shortcuts;
    std::string error;
    if (load_card_file(machine, card.c_str(), &error) != 0) return "outcome 0 " + error;
    const int frames = run_frames();
    // Presses over the whole run: a start, the buttons, every direction.
    // Each holds from its frame until the next one.
    const uint8_t keys[] = {0x08, 0x00, 0x01, 0x00, 0x20, 0x82, 0x00, 0x41, 0x10, 0x04, 0x00, 0x02};
    std::vector<std::pair<int, uint8_t>> presses;
    for (int at = 90, k = 0; at < frames; at += 37 + 11 * (k % 5), ++k) presses.push_back({at, keys[k % sizeof keys]});
    uint64_t frame_hash = 0xCBF29CE484222325ull, sound_hash = 0xCBF29CE484222325ull;
    int presented = 0;
    size_t samples = 0;
    FrameInput input;
    size_t next = 0;
    for (int f = 0; f < frames; ++f) {
        while (next < presses.size() && presses[next].first <= f) input.pad = presses[next++].second;
        const FrameOutput& out = run_frame(machine, input);
        if (out.presented) {
            ++presented;
            frame_hash = hash_bytes(frame_hash, &out.picture_width, sizeof out.picture_width);
            frame_hash = hash_bytes(frame_hash, out.picture, sizeof(uint16_t) * frame_buffer_size);
        }
        sound_hash = hash_bytes(sound_hash, out.samples, sizeof(int16_t) * 2 * out.sample_frames);
        samples += 2 * out.sample_frames;
    }
    char line[128];
    std::snprintf(line, sizeof line, "outcome 1 %d %016llx %zu %016llx", presented,
                  static_cast<unsigned long long>(frame_hash), samples, static_cast<unsigned long long>(sound_hash));
    return line;
}

class Shortcuts : public testing::TestWithParam<const char*> {};

TEST_P(Shortcuts, ChangeNoFrameAndNoSample) {
    std::string name = GetParam();
    std::string card = std::string(MAROVANE_CARDS) + "/" + name + ".pce";
    if (!std::filesystem::exists(card)) card = shared_dir() + "/roms/" + name + ".pce";
    if (!std::filesystem::exists(card)) GTEST_SKIP() << card << " is not there";

    const std::string plain = run(card, {false, false});
    ASSERT_EQ(plain.rfind("outcome 1 ", 0), 0u) << plain;
    ASSERT_EQ(plain.find("outcome 1 0 "), std::string::npos) << "no frame presented";
    EXPECT_EQ(run(card, {true, false}), plain) << "slices";
    EXPECT_EQ(run(card, {true, true}), plain) << "slices and idle skip";
}

INSTANTIATE_TEST_SUITE_P(Cards, Shortcuts,
                         testing::Values("cpu_bench", "demo", "idle_loops", "robust_counter", "sound_balance", "sound_dda",
                                         "sound_noise", "sound_tone", "spine", "video_bg", "video_sprites",
                                         "ball", "beep", "blox", "gamelife", "greenspace", "helloworld", "padtest",
                                         "playsample", "sample1", "slideshow", "starwave", "tiles-sprites",
                                         "tutorial1", "tutorial3", "tutorial4", "tutorial6", "tutorial7"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
