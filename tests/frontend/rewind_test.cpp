// The rewind ring gives back, step by step, exactly the states it was given.
#include <gtest/gtest.h>

#include <memory>

#include <filesystem>
#include <vector>

#include "frontend/rewind.h"
#include "machine/digest.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "machine/state.h"

namespace fs = std::filesystem;

namespace {

class Rewind : public ::testing::Test {
protected:
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& m = *owned;
    void SetUp() override {
        const fs::path card = fs::path(MAROVANE_CARDS) / "demo.pce";
        if (!fs::exists(card)) GTEST_SKIP() << "no " << card;
        ASSERT_EQ(load_card_file(m, card.c_str()), 0);
    }
    void TearDown() override { unload_card(m); }

    static FrameInput pad_at(int frame) {
        FrameInput in;
        in.pad = (frame / 20) % 2 ? 0x21 : 0x80;   // right and I, then left
        return in;
    }
};

// Back through every frame played: each state and each picture is the one
// recorded when that frame was first played, and the game goes on from it
// as it did the first time.
TEST_F(Rewind, StepsBackToTheExactFramesRecorded) {
    RewindRing ring;
    std::vector<uint32_t> states, pictures;
    for (int f = 0; f < 150; ++f) {
        const FrameOutput& out = run_frame(m, pad_at(f));
        const std::vector<uint8_t> s = save_state(m);
        states.push_back(crc32(s.data(), s.size()));
        pictures.push_back(crc32(reinterpret_cast<const uint8_t*>(out.picture), sizeof(uint16_t) * frame_buffer_size));
        ring.push(s);
    }
    EXPECT_EQ(ring.frames(), 150u);
    std::vector<uint8_t> s;
    for (int f = 148; f >= 0; --f) {
        ASSERT_TRUE(ring.step_back(&s)) << f;
        ASSERT_EQ(crc32(s.data(), s.size()), states[f]) << f;
        ASSERT_EQ(load_state(m, s.data(), s.size(), BackupRamOnLoad::from_state, nullptr), 0);
        ASSERT_EQ(crc32(reinterpret_cast<const uint8_t*>(m.output.picture), sizeof(uint16_t) * frame_buffer_size),
                  pictures[f])
            << f;
    }
    EXPECT_FALSE(ring.step_back(&s));
    EXPECT_EQ(ring.frames(), 1u);
    // From frame 0 again, the same frames follow.
    for (int f = 1; f < 40; ++f) {
        run_frame(m, pad_at(f));
        const std::vector<uint8_t> again = save_state(m);
        ASSERT_EQ(crc32(again.data(), again.size()), states[f]) << f;
        ring.push(again);
    }
}

// Over its budget the ring lets the oldest frames go and stays within it.
TEST_F(Rewind, KeepsWithinItsBudget) {
    // Two whole states (the newest and a scratch copy) and some 100 KB of differences.
    RewindRing ring(2 * save_state(m).size() + 100000);
    for (int f = 0; f < 300; ++f) {
        run_frame(m, pad_at(f));
        ring.push(save_state(m));
        ASSERT_LE(ring.bytes(), ring.budget());
    }
    EXPECT_GT(ring.frames(), 10u);
    EXPECT_LT(ring.frames(), 300u);
    const size_t held = ring.frames();
    std::vector<uint8_t> s;
    size_t steps = 0;
    while (ring.step_back(&s)) ++steps;
    EXPECT_EQ(steps, held - 1);
    ring.clear();
    EXPECT_EQ(ring.frames(), 0u);
    EXPECT_FALSE(ring.step_back(&s));
}

}  // namespace
