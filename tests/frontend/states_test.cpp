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

namespace fs = std::filesystem;

namespace {

class StateSlots : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& m = *owned;
    void SetUp() override {
        const fs::path card = fs::path(MAROVANE_CARDS) / "video_sprites.pce";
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
    const std::vector<uint8_t> saved = save_state(m);
    const fs::path file = dir / "data" / "states" / (sha1_hex(m.card.sha1) + ".3.state");
    EXPECT_EQ(state_slot_path(m, 3), file.string());
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(state_slot_info(m, 3).used);
    EXPECT_GT(state_slot_info(m, 3).saved, 0);
    EXPECT_FALSE(state_slot_info(m, 4).used);
    // Nothing but the state itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data" / "states"), {}), 1);

    frames(30);
    ASSERT_EQ(load_state_slot(m, 3, &error), 1) << error;
    EXPECT_TRUE(save_state(m) == saved);
    // Saving again replaces the slot whole.
    frames(5);
    ASSERT_EQ(save_state_slot(m, 3, &error), 1) << error;
    EXPECT_TRUE(save_state(m) != saved);
}

TEST_F(StateSlots, WhatCannotBeLoadedSaysWhyAndChangesNothing) {
    frames(10);
    const std::vector<uint8_t> now = save_state(m);
    std::string error;
    for (int slot : {0, 11}) {
        EXPECT_EQ(save_state_slot(m, slot, &error), 0);
        EXPECT_NE(error.find("slots 1 to 10"), std::string::npos) << error;
        EXPECT_EQ(load_state_slot(m, slot, &error), 0);
    }
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find(state_slot_path(m, 5)), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    ASSERT_EQ(save_state_slot(m, 5, &error), 1) << error;
    fs::resize_file(state_slot_path(m, 5), 1000);
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    fs::resize_file(state_slot_path(m, 5), max_state_size + 1);
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    fs::remove(state_slot_path(m, 5));
    ASSERT_EQ(mkfifo(state_slot_path(m, 5).c_str(), 0600), 0);
    EXPECT_EQ(load_state_slot(m, 5, &error), 0);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(save_state(m) == now);
}

TEST_F(StateSlots, AFolderThatCannotBeMadeIsReported) {
    fs::create_directories(dir);
    std::ofstream(dir / "data") << "a file where the folder should be";
    std::string error;
    EXPECT_EQ(save_state_slot(m, 1, &error), 0);
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

}  // namespace
