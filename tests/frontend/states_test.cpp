// The ten state slots of a card in the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/emulation.h"
#include "frontend/states.h"
#include "machine/digest.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "video/present.h"

#include <zstd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets a loaded card and a data folder that does not exist yet, in a scratch place named
// after the process.
class StateSlots : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& m = *owned;
    void SetUp() override {
        const fs::path card = fs::path(MAROVANE_CARDS) / "video_sprites.pce";
        // The skip leaves SetUp before dir is set, and TearDown still runs; that is why it tests
        // dir for being empty.
        if (!fs::exists(card)) GTEST_SKIP() << "no " << card;
        dir = fs::temp_directory_path() / ("marovane-slots-" + std::to_string(getpid()));
        fs::remove_all(dir);
        set_data_folder((dir / "data").string());
        ASSERT_EQ(load_card_file(m, card.c_str()), 0);
    }
    void TearDown() override {
        unload_card(m);
        set_data_folder({});
        if (!dir.empty()) fs::remove_all(dir);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) run_frame(m, FrameInput{});
    }
};

TEST_F(StateSlots, SaveLoadAndWhereTheyLive) {
    frames(20);
    std::string error;
    EXPECT_FALSE(state_slot_info(m, 3).used);
    ASSERT_EQ(save_state_slot(m, 3, &error), 1) << error;
    // No frame has run since the save, so this is the state slot 3 holds.
    const std::vector<uint8_t> saved = save_state(m);
    // The card's SHA-1 is part of the name, so the same slot of two different cards gives two
    // files.
    const fs::path file = dir / "data" / "states" / (sha1_hex(m.card.sha1) + ".3.state");
    EXPECT_EQ(state_slot_path(m, 3), file.string());
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(state_slot_info(m, 3).used);
    EXPECT_GT(state_slot_info(m, 3).saved, 0);
    EXPECT_FALSE(state_slot_info(m, 4).used);
    // Nothing but the state itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data" / "states"), {}), 1);

    // Moves the machine away from the saved state, so the comparison after the load means
    // something.
    frames(30);
    ASSERT_EQ(load_state_slot(m, 3, &error), 1) << error;
    EXPECT_TRUE(save_state(m) == saved);
    // Saving again replaces the slot whole.
    frames(5);
    ASSERT_EQ(save_state_slot(m, 3, &error), 1) << error;
    EXPECT_TRUE(save_state(m) != saved);
}

// A slot's file is the state compressed, after a thumbnail of its picture;
// the files earlier versions wrote (the state as it stands, or compressed
// without a thumbnail) still load.
TEST_F(StateSlots, FilesAreCompressedWithAThumbnailAndEarlierOnesLoad) {
    frames(40);
    std::string error;
    ASSERT_EQ(save_state_slot(m, 1, &error), 1) << error;
    const std::vector<uint8_t> saved = save_state(m);
    // The file, thumbnail included, must be under a twentieth of the plain state.
    EXPECT_LT(fs::file_size(state_slot_path(m, 1)) * 20, saved.size()) << fs::file_size(state_slot_path(m, 1));
    StateThumbnail t;
    ASSERT_EQ(read_state_thumbnail(state_slot_path(m, 1), &t), 1);
    // first_line and last_line both belong to the picture, hence the one added.
    const int width = m.output.picture_width, lines = m.scan.last_line + 1 - m.scan.first_line;
    EXPECT_EQ(t.width, width / 2);
    EXPECT_EQ(t.lines, lines / 2);
    int differ = 0;
    // The thumbnail takes every second pixel of every second line. The picture sits centred in
    // rows of frame_pitch pixels, so half the spare width is skipped first: thumbnail pixel (3, 2)
    // is column 6 of the picture, four lines below first_line.
    for (int y = 0; y < t.lines; ++y)
        for (int x = 0; x < t.width; ++x)
            differ += t.pixels[size_t(y * t.width + x)] !=
                      m.output.picture[(m.scan.first_line + 2 * y) * frame_pitch + (frame_pitch - width) / 2 + 2 * x];
    EXPECT_EQ(differ, 0);

    // The bound is the largest size the compressed state can take; the next line trims the buffer
    // to what was really used.
    std::vector<uint8_t> packed(ZSTD_compressBound(saved.size()));
    packed.resize(ZSTD_compress(packed.data(), packed.size(), saved.data(), saved.size(), 1));
    const std::vector<uint8_t>* const earlier_files[] = {&saved, &packed};
    for (const std::vector<uint8_t>* earlier : earlier_files) {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is loaded.
        std::ofstream(state_slot_path(m, 2), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(earlier->data()), std::streamsize(earlier->size()));
        frames(7);
        ASSERT_EQ(load_state_slot(m, 2, &error), 1) << error;
        EXPECT_TRUE(save_state(m) == saved);
        // Zero means the file has no thumbnail, which does not stop the state itself from loading.
        EXPECT_EQ(read_state_thumbnail(state_slot_path(m, 2), &t), 0) << "none kept";
    }
}

TEST_F(StateSlots, WhatCannotBeLoadedSaysWhyAndChangesNothing) {
    frames(10);
    const std::vector<uint8_t> now = save_state(m);
    std::string error;
    // The numbers just below and just above the valid range.
    for (int slot : {0, 11}) {
        EXPECT_EQ(save_state_slot(m, slot, &error), 0);
        EXPECT_NE(error.find("slots 1 to 10"), std::string::npos) << error;
        EXPECT_EQ(load_state_slot(m, slot, &error), 0);
    }
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find(state_slot_path(m, 5)), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    ASSERT_EQ(save_state_slot(m, 5, &error), 1) << error;
    // Leaves the beginning of a real state file, so the loader has to notice the missing end.
    fs::resize_file(state_slot_path(m, 5), 1000);
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    // One byte over the limit. The file is grown with zeros, and its size alone must be enough to
    // refuse it.
    fs::resize_file(state_slot_path(m, 5), max_state_size + 1);
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    fs::remove(state_slot_path(m, 5));
    // Opening a FIFO for reading normally waits for a writer, so a loader that simply opened the
    // path would hang here.
    ASSERT_EQ(mkfifo(state_slot_path(m, 5).c_str(), 0600), 0);
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    // Covers every refusal above: a load that fails must not leave part of itself in the machine.
    EXPECT_TRUE(save_state(m) == now);
}

TEST_F(StateSlots, AFolderThatCannotBeMadeIsReported) {
    // The parent has to exist before a file can take the data folder's place in it.
    fs::create_directories(dir);
    std::ofstream(dir / "data") << "a file where the folder should be";
    std::string error;
    EXPECT_EQ(save_state_slot(m, 1, &error), 0);
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

}  // namespace
