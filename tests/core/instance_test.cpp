/*
 * Runs several Machine objects in one process and checks that they share no state, that a copied
 * machine continues exactly as its source would, and that peeking leaves a machine as it was. Runs
 * are compared through a running hash of pictures and samples, and whole machines through the
 * bytes of save_state. A test skips itself when a card file it needs cannot be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "io/io_page.h"
#include "machine/machine.h"
#include "machine/peek.h"
#include "machine/state.h"

namespace {

// A file that cannot be opened gives an empty vector, which the tests take as "not built".
std::vector<uint8_t> card_file(const std::string& name) {
    std::ifstream in(std::string(MAROVANE_CARDS) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failed load is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the machine is still returned.
std::unique_ptr<Machine> powered_on(const std::vector<uint8_t>& card) {
    auto m = std::make_unique<Machine>();
    std::string error;
    EXPECT_EQ(load_card(*m, card.data(), card.size(), "card.pce", &error), 0) << error;
    return m;
}

// A run's fingerprint: every picture and every sample, frame by frame, with
// the keys changing now and then.
struct Player {
    std::unique_ptr<Machine> m;
    uint64_t hash = 0xCBF29CE484222325ull;
    int frame = 0;

    void step() {
        FrameInput input;
        // The keys depend only on the frame number: frames 0 to 29 send 0x08, 30 to 59 send 0x11,
        // then 0x08 again. Two runs are comparable only if their frame counts agree.
        input.pad = uint8_t(frame / 30 % 2 ? 0x10 | 0x01 : 0x08);
        const FrameOutput& out = run_frame(*m, input);
        if (out.presented) hash = hash_bytes(hash, out.picture, sizeof(uint16_t) * frame_buffer_size);
        hash = hash_bytes(hash, out.samples, sizeof(int16_t) * 2 * out.sample_frames);
        ++frame;
    }
};

// Long enough for eight spans of 30 frames, four with each key value.
constexpr int frames = 240;
const char* const cards[] = {"video_sprites.pce", "sound_notes.pce", "large_card.pce"};

TEST(Instances, MachinesSideBySideRunAsEachAlone) {
    std::vector<uint64_t> alone;
    for (const char* name : cards) {
        const std::vector<uint8_t> card = card_file(name);
        if (card.empty()) GTEST_SKIP() << name << " was not built";
        Player run{powered_on(card)};
        for (int f = 0; f < frames; ++f) run.step();
        alone.push_back(run.hash);
    }
    // All three at once, frame by frame in turn: nothing one does reaches another.
    std::vector<Player> runs;
    for (const char* name : cards) runs.push_back(Player{powered_on(card_file(name))});
    for (int f = 0; f < frames; ++f)
        for (Player& run : runs) run.step();
    for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].hash, alone[i]) << cards[i];
    // Two different cards must hash differently, or the equalities above would prove little.
    EXPECT_NE(alone[0], alone[1]);
}

TEST(Instances, ACopyRunsOnAsTheOriginalWithoutMovingIt) {
    const std::vector<uint8_t> card = card_file("video_sprites.pce");
    if (card.empty()) GTEST_SKIP() << "video_sprites.pce was not built";
    Player original{powered_on(card)};
    for (int f = 0; f < 100; ++f) original.step();
    const std::vector<uint8_t> before = save_state(*original.m);
    // The copy takes over the hash and the frame count too. At frame 100 the keys are 0x11 (100 /
    // 30 is 3, odd); a count restarted at 0 would send 0x08.
    Player copy{std::make_unique<Machine>(), original.hash, original.frame};
    copy_machine(*copy.m, *original.m);
    for (int f = 0; f < 50; ++f) copy.step();
    EXPECT_EQ(save_state(*original.m), before);
    for (int f = 0; f < 50; ++f) original.step();
    EXPECT_EQ(copy.hash, original.hash);
    EXPECT_EQ(save_state(*copy.m), save_state(*original.m));
}

TEST(Peek, ReadsChangeNothingAndAnswerAsTheFirstRead) {
    const std::vector<uint8_t> card = card_file("video_sprites.pce");
    if (card.empty()) GTEST_SKIP() << "video_sprites.pce was not built";
    auto m = powered_on(card);
    for (int f = 0; f < 30; ++f) run_frame(*m, FrameInput{});
    // Values that every read would change: a status to clear, addresses to
    // step, a waveform index, the multi-pad adapter's pad.
    m->vdc.vdc_status = 0x3F;
    m->vdc.vdc_select = 2;
    m->vce.colour_address = 0x101;
    m->psg.psg_select = 3;
    m->psg.wave_write_index[3] = 7;
    m->timer.irq_status = 0x06;
    m->pad.pad_index = 2;
    const std::vector<uint8_t> before = save_state(*m);
    std::vector<uint8_t> peeked(0x10000), banks(256 * 16);
    for (uint32_t a = 0; a < 0x10000; ++a) peeked[a] = peek(*m, uint16_t(a));
    // Offsets step by 513, from 0 to 7695, so they stay below 0x2000.
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 16; ++k) banks[b * 16 + k] = peek_bank(*m, uint8_t(b), uint16_t(k * 512 + k));
    EXPECT_EQ(save_state(*m), before);

    // Each I/O register's peek is what a read would answer first.
    const auto probe = std::make_unique<Machine>();
    for (uint16_t address = 0; address < 0x2000; address += 1) {
        // A read may change the state, so the probe is reset before each address.
        copy_machine(*probe, *m);
        ASSERT_EQ(io_peek(*m, address), io_read(*probe, address)) << std::hex << address;
    }
    // Memory through the page table: page 1 is work RAM.
    EXPECT_EQ(0, std::memcmp(&peeked[0x2000], m->memory.work_ram, sizeof m->memory.work_ram));
    // Entry k = 1 of bank 0xF8 was peeked at offset 1 * 512 + 1.
    EXPECT_EQ(banks[0xF8 * 16 + 1], m->memory.work_ram[512 + 1]);
}

}  // namespace
