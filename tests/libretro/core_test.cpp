// The libretro core through its API, as a front end drives it: each card
// runs the same frames with the same keys through the core and through the
// headless runner, and what the core hands over must be the same picture
// (in the same 8-bit colours) and the same sound.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "frontend/image_files.h"
#include "machine/machine.h"
#include "headless/session.h"
#include "tests/cards/controls_cells.h"
#include "tests/libretro/libretro_host.h"
#include "tests/machine/temp_files.h"
#include "video/colour.h"
#include "video/present.h"

namespace {

std::string shared_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return env ? env : MAROVANE_SHARED_DIR;
}


struct Case {
    const char* name;
    const char* card;   // "cards/x.pce" is one of ours, "roms/x.pce" a shared program
    int frames;
    std::vector<HeadlessPress> presses;
    int frame_skip = 1;
    bool sounds = false;   // the run must make sound
    JoypadSetup setup = {};
    std::vector<HeadlessMotion> motions = {};
    int cells = -1;        // a controller card's lit cells (tests/cards/controls_cells.h)
};

// The core's device type for what the headless run plugs in.
unsigned retro_device(PortDevice d) {
    switch (d) {
    case PortDevice::pad6: return RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1);
    case PortDevice::mouse: return RETRO_DEVICE_MOUSE;
    case PortDevice::none: return RETRO_DEVICE_NONE;
    case PortDevice::pad: break;
    }
    return RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0);
}

std::string card_path(const Case& c) {
    const std::string card = c.card;
    if (card.rfind("cards/", 0) == 0) return std::string(MAROVANE_CARDS) + "/" + card.substr(6);
    return shared_dir() + "/" + card;
}

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class SameAsHeadless : public testing::TestWithParam<Case> {};

TEST_P(SameAsHeadless, PictureAndSound) {
    const Case& c = GetParam();
    const std::string card = card_path(c);
    if (!std::filesystem::exists(card)) GTEST_SKIP() << card << " is not there";

    HeadlessOptions options;
    options.frames = c.frames;
    options.frame_skip = c.frame_skip;
    options.presses = c.presses;
    options.motions = c.motions;
    options.setup = c.setup;
    options.capture_picture = true;
    options.record_sound = true;
    const std::unique_ptr<Machine> headless = std::make_unique<Machine>();
    options.machine = headless.get();
    const HeadlessResult expected = headless_run(card, options);
    ASSERT_TRUE(expected.started);
    ASSERT_GT(expected.frames_presented, 0);
    // The display window the headless machine ended with.
    const int first_line = headless->scan.first_line;

    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    core.frame_skip = std::to_string(c.frame_skip);
    if (c.setup.turbografx) core.options["marovane_region"] = "TurboGrafx-16";
    if (!c.setup.adapter) core.options["marovane_adapter"] = "off";
    ASSERT_TRUE(core.load(card));
    for (unsigned port = 0; port < 5; ++port) core.retro_set_controller_port_device(port, retro_device(c.setup.device[port]));
    // The headless run's last frame stops at its key sample, after its
    // picture; the core runs it whole, so its sound goes on a little longer.
    size_t sound_before_last = 0;
    for (int frame = 0; frame <= c.frames; ++frame) {
        for (const HeadlessPress& p : c.presses)
            if (p.frame <= frame) core.pads[p.port] = p.pad_bits;
        for (const HeadlessMotion& m : c.motions)
            if (m.frame <= frame) core.mouse[m.port] = {m.motion.dx, m.motion.dy};
        sound_before_last = core.sound.size();
        core.run();
        // Every frame its own sound, about 799 stereo frames (48,000 a
        // second); where the frame's last instruction ends moves it a little.
        const size_t made = (core.sound.size() - sound_before_last) / 2;
        const size_t least = cycles_to_periods(short_frame_lines * cycles_per_line, default_sound_rate) - 7;
        const size_t most = cycles_to_periods(max_frame_cycles, default_sound_rate) + 7;
        if (made < least || made > most) ADD_FAILURE() << "frame " << frame << " gave " << made << " sound frames";
    }
    EXPECT_EQ(core.pictures + core.dupes, c.frames + 1);
    if (c.frame_skip > 1) {
        EXPECT_GT(core.dupes, 0);
    }

    const CorePicture& got = core.picture;
    ASSERT_EQ(int(got.width), expected.picture_width);
    ASSERT_GE(got.height, 224u);
    ASSERT_LE(got.height, 240u);
    const int x0 = (frame_pitch - expected.picture_width) / 2;
    int differing = 0;
    for (unsigned y = 0; y < got.height; ++y)
        for (unsigned x = 0; x < got.width; ++x) {
            const uint32_t want = colour_xrgb8888(expected.picture[(first_line + y) * frame_pitch + x0 + x]);
            if (got.pixels[y * got.width + x] != want && differing++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << got.pixels[y * got.width + x]
                              << " instead of " << want;
        }
    EXPECT_EQ(differing, 0);
    if (c.cells >= 0) {
        EXPECT_EQ(controls::lit_cells(expected.picture, first_line, expected.picture_width), c.cells);
    }

    ASSERT_LE(sound_before_last, expected.sound.size());
    ASSERT_GE(core.sound.size(), expected.sound.size());
    EXPECT_TRUE(std::equal(expected.sound.begin(), expected.sound.end(), core.sound.begin()));
    if (c.sounds) {
        EXPECT_TRUE(std::any_of(core.sound.begin(), core.sound.end(), [](int16_t v) { return v != 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, SameAsHeadless,
    testing::Values(
        Case{"Demo", "cards/demo.pce", 120, {{40, 0x20}, {70, 0x01}, {90, 0}}, 1, true},
        Case{"Sprites", "cards/video_sprites.pce", 30, {}},
        Case{"Tone", "cards/sound_tone.pce", 90, {}, 1, true},
        Case{"DemoEveryFourthFrame", "cards/demo.pce", 61, {}, 4},
        Case{"HelloWorld", "roms/helloworld.pce", 60, {}},
        Case{"TravellingSprite", "roms/tutorial6.pce", 90, {}},
        Case{"RasterWaves", "roms/starwave.pce", 150, {}},
        Case{"WideSlideshow", "roms/slideshow.pce", 200, {}, 2},
        Case{"Beep", "roms/beep.pce", 100, {{50, 0x01}}, 1, true},
        Case{"Blox", "roms/blox.pce", 400, {{120, 0x08}, {125, 0}, {200, 0x80}, {230, 0x02}, {240, 0}}},
        Case{"SixButtonPad", "cards/controls_pad6.pce", 30, {{5, 0x911}, {20, 0x688}}, 1, false,
             JoypadSetup{{PortDevice::pad6}}, {}, 0x688 | 1 << 12},
        Case{"Mouse", "cards/controls_mouse.pce", 40, {{10, 0x01}, {20, 0x0A}, {26, 0x08}}, 1, false,
             JoypadSetup{{PortDevice::mouse}}, {{5, 0, {4, -3}}, {22, 0, {-2, 5}}, {32, 0, {}}}, 0x8},
        Case{"RegionTurboGrafx", "cards/controls_region.pce", 10, {}, 1, false,
             JoypadSetup{{}, true, true}, {}, 0xF},
        Case{"RegionPcEngine", "cards/controls_region.pce", 10, {}, 1, false, JoypadSetup{}, {}, 0xB},
        Case{"PadAndMouseBehindTheAdapter", "cards/controls_ports.pce", 30, {{2, 0x442}, {3, 0x01, 1}}, 1, false,
             JoypadSetup{{PortDevice::pad6, PortDevice::mouse}}, {{5, 1, {2, -3}}, {15, 1, {}}},
             0x2 | 0x40 | 0x400 | 0x1000 | 0x2000}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class Core : public testing::Test {
protected:
    std::string card(const char* name) { return std::string(MAROVANE_CARDS) + "/" + name; }
    void SetUp() override {
        if (!std::filesystem::exists(card("demo.pce"))) GTEST_SKIP() << "no cards of our own";
    }
};

// A program that asks for frames of 263 lines runs at 59.83 frames a
// second: the front end hears of it once, after the frame that switched.
TEST_F(Core, AnnouncesTheFrameRateTheProgramChooses) {
    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    ASSERT_TRUE(core.load(card("vblank_timing.pce")));
    retro_system_av_info av{};
    core.retro_get_system_av_info(&av);
    EXPECT_NEAR(av.timing.fps, 60.0544, 0.0001);
    for (int i = 0; i < 30; ++i) core.run();
    ASSERT_EQ(core.rates_announced.size(), 1u);
    EXPECT_NEAR(core.rates_announced[0], cpu_clock / (263 * 455), 1e-9);
    EXPECT_NEAR(core.rates_announced[0], 59.8261, 0.0001);
    core.retro_get_system_av_info(&av);
    EXPECT_EQ(av.timing.fps, core.rates_announced[0]);
}

TEST_F(Core, DescribesItselfAndTakesRgb565) {
    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    EXPECT_EQ(core.retro_api_version(), unsigned(RETRO_API_VERSION));
    retro_system_info info{};
    core.retro_get_system_info(&info);
    EXPECT_STREQ(info.library_name, "Marovane");
    EXPECT_STREQ(info.library_version, MAROVANE_VERSION);
    EXPECT_STREQ(info.valid_extensions, "pce");
    EXPECT_FALSE(info.need_fullpath);
    ASSERT_EQ(core.variables.size(), 8u);
    EXPECT_EQ(core.variables[0], "marovane_frame_skip=Frame skip (draw one frame in N); 1|2|4");
    EXPECT_EQ(core.variables[1], "marovane_adapter=Multi-pad adapter (ports 2-5); on|off");
    EXPECT_EQ(core.variables[2], "marovane_region=Console; PC Engine|TurboGrafx-16");
    EXPECT_EQ(core.variables[3], "marovane_card_bits=Card bit order (at load); auto|normal|reversed");
    EXPECT_EQ(core.variables[4], "marovane_aspect=Aspect; 4:3|square pixels");
    EXPECT_EQ(core.variables[7], "marovane_sprite_limit=Sprite limit; as the console|none");
    // Every port takes either pad or the mouse.
    ASSERT_EQ(core.controllers.size(), 5u);
    for (const auto& types : core.controllers)
        EXPECT_EQ(types, (std::vector<unsigned>{RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0),
                                                RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1), RETRO_DEVICE_MOUSE}));

    ASSERT_TRUE(core.load(card("demo.pce")));
    EXPECT_EQ(core.pixel_format, RETRO_PIXEL_FORMAT_XRGB8888);
    EXPECT_EQ(core.input_descriptors, 5 * 12);
    retro_system_av_info av{};
    core.retro_get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 256u);
    EXPECT_GE(av.geometry.max_width, 320u);
    EXPECT_EQ(av.geometry.max_height, 240u);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 4.0f / 3.0f);
    // Frames of 262 lines at the processor's clock: 60.05 a second.
    EXPECT_NEAR(av.timing.fps, cpu_clock / (262 * 455), 0.001);
    EXPECT_EQ(av.timing.sample_rate, 48000.0);
}

// The info file a front end reads before it loads the core says what the
// core itself says, and has every key front ends look for.
TEST(CoreInfo, FileAgreesWithTheCore) {
    std::ifstream in(MAROVANE_LIBRETRO_INFO);
    ASSERT_TRUE(in) << MAROVANE_LIBRETRO_INFO;
    std::map<std::string, std::string> keys;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find(" = \"");
        ASSERT_NE(eq, std::string::npos) << line;
        ASSERT_EQ(line.back(), '"') << line;
        keys[line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
    }
    for (const char* key : {"display_name", "authors", "supported_extensions", "corename", "license",
                            "display_version", "categories", "manufacturer", "systemname", "systemid",
                            "description"})
        EXPECT_FALSE(keys[key].empty()) << key;
    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    retro_system_info info{};
    core.retro_get_system_info(&info);
    EXPECT_EQ(keys["corename"], info.library_name);
    EXPECT_EQ(keys["display_version"], info.library_version);
    EXPECT_EQ(keys["supported_extensions"], info.valid_extensions);
    EXPECT_EQ(keys["needs_fullpath"], info.need_fullpath ? "true" : "false");
    EXPECT_EQ(keys["supports_no_game"], "false");
    EXPECT_EQ(keys["savestate"], "true");
    EXPECT_EQ(keys["savestate_features"], "deterministic");
    EXPECT_EQ(keys["libretro_saves"], "true");
    EXPECT_EQ(keys["cheats"], "true");
    EXPECT_EQ(keys["memory_descriptors"], "true");
}

// Content that is no card is refused, and the core takes the next one.
TEST_F(Core, RefusesContentWithoutBytesOrPath) {
    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    core.retro_init();
    retro_game_info nothing{nullptr, nullptr, 0, nullptr};
    EXPECT_FALSE(core.retro_load_game(&nothing));
    EXPECT_FALSE(core.retro_load_game(nullptr));
    EXPECT_EQ(core.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
    EXPECT_EQ(core.retro_serialize_size(), 0u);
    ASSERT_TRUE(core.load(card("demo.pce")));
    core.run();
    EXPECT_EQ(core.pictures + core.dupes, 1);
}

// A state taken mid-run brings back the same frames and the same sound,
// however often it is loaded, and its size never changes for the card.
TEST_F(Core, StatesRoundTripToIdenticalFrames) {
    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    ASSERT_TRUE(core.load(card("demo.pce")));
    for (int i = 0; i < 50; ++i) core.run();
    const size_t size = core.retro_serialize_size();
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));

    auto play = [&](int frames) {
        std::vector<CorePicture> pictures;
        core.sound.clear();
        for (int i = 0; i < frames; ++i) {
            core.pads[0] = i >= 20 ? 0x10 : 0x00;
            core.run();
            pictures.push_back(core.picture);
        }
        return std::make_pair(pictures, core.sound);
    };
    const auto first = play(90);
    EXPECT_FALSE(first.second.empty());
    EXPECT_EQ(core.retro_serialize_size(), size);
    for (int again = 0; again < 2; ++again) {
        ASSERT_TRUE(core.retro_unserialize(state.data(), state.size()));
        EXPECT_TRUE(play(90) == first) << "load " << again;
    }

    // A damaged or short state is refused and the run goes on unharmed.
    std::vector<uint8_t> damaged = state;
    damaged[100] ^= 0x5A;
    EXPECT_FALSE(core.retro_unserialize(damaged.data(), damaged.size()));
    EXPECT_FALSE(core.retro_unserialize(state.data(), state.size() / 2));
    EXPECT_FALSE(core.retro_serialize(state.data(), state.size() - 1));
    ASSERT_TRUE(core.retro_unserialize(state.data(), state.size()));
    EXPECT_TRUE(play(90) == first);
}

// A state of one card is not loaded into another.
TEST_F(Core, StateOfAnotherCardIsRefused) {
    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    ASSERT_TRUE(core.load(card("demo.pce")));
    core.run();
    std::vector<uint8_t> state(core.retro_serialize_size());
    ASSERT_TRUE(core.retro_serialize(state.data(), state.size()));
    core.retro_unload_game();
    ASSERT_TRUE(core.load(card("video_sprites.pce")));
    EXPECT_FALSE(core.retro_unserialize(state.data(), state.size()));
}

// The save RAM the front end keeps is the card's backup RAM: what it puts
// there before the first frame the card finds, and what the card writes is
// what it reads back. The counter card adds one to every byte.
TEST_F(Core, SaveRamIsTheBackupRamTheCardWrites) {
    if (!std::filesystem::exists(card("robust_counter.pce"))) GTEST_SKIP() << "no counter card";
    for (int saved : {-1, 0x41, 0xFF}) {
        LibretroHost core(MAROVANE_LIBRETRO_CORE);
        ASSERT_TRUE(core.ok()) << core.error();
        ASSERT_TRUE(core.load(card("robust_counter.pce")));
        ASSERT_EQ(core.retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 8192u);
        auto* ram = static_cast<uint8_t*>(core.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM));
        ASSERT_NE(ram, nullptr);
        EXPECT_TRUE(std::all_of(ram, ram + 8192, [](uint8_t b) { return b == 0; }));
        if (saved >= 0) std::fill(ram, ram + 8192, uint8_t(saved));
        for (int i = 0; i < 5; ++i) core.run();
        const uint8_t want = uint8_t((saved < 0 ? 0 : saved) + 1);
        EXPECT_EQ(std::count(ram, ram + 8192, want), 8192) << saved;
        // A reset keeps it, as the battery does, and the card counts on.
        core.retro_reset();
        for (int i = 0; i < 5; ++i) core.run();
        EXPECT_EQ(std::count(ram, ram + 8192, uint8_t(want + 1)), 8192) << saved;

        EXPECT_EQ(core.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 8192u);
        EXPECT_NE(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), nullptr);
        EXPECT_EQ(core.retro_get_memory_data(RETRO_MEMORY_VIDEO_RAM), nullptr);
    }
}

// Ports 2-5 reach pads 2-5 through the multi-pad adapter: the pad tester
// shows each controller's bits, so a button held on each port in turn gives
// a picture of its own.
TEST_F(Core, FivePortsReachFivePads) {
    const std::string padtest = shared_dir() + "/roms/padtest.pce";
    if (!std::filesystem::exists(padtest)) GTEST_SKIP() << "no pad tester";
    std::vector<CorePicture> pictures;
    for (int port = -1; port < 5; ++port) {
        LibretroHost core(MAROVANE_LIBRETRO_CORE);
        ASSERT_TRUE(core.ok()) << core.error();
        ASSERT_TRUE(core.load(padtest));
        for (int i = 0; i < 90; ++i) {
            if (port >= 0 && i >= 30) core.pads[port] = 0x01;
            core.run();
        }
        for (const CorePicture& seen : pictures) EXPECT_FALSE(seen == core.picture) << "port " << port + 1;
        pictures.push_back(core.picture);
    }
}

// The card RAM rule goes by the content's file name, also when the bytes
// come from memory. The card reads bank 0x40 before writing anything: card
// RAM there reads 0, the card's own first byte is 0xA9.
TEST(CoreCardRam, FollowsTheContentsName) {
    std::vector<uint8_t> bytes(8192, 0xEA);
    const uint8_t code[] = {
        0xA9, 0x40,         // lda #$40
        0x53, 0x04,         // tam #$04: bank 0x40 at $4000
        0xAD, 0x00, 0x40,   // lda $4000
        0x85, 0x10,         // sta $10
        0x80, 0xFE,         // bra *
    };
    std::copy(std::begin(code), std::end(code), bytes.begin());
    bytes[0x1FFE] = 0x00;   // reset vector $E000
    bytes[0x1FFF] = 0xE0;
    struct Row {
        const char* path;
        uint8_t seen;
    };
    for (const Row& row : {Row{"/games/populous.pce", 0x00}, Row{"/games/POPULOUS.PCE", 0xA9},
                           Row{"/games/other.pce", 0xA9}, Row{nullptr, 0xA9}}) {
        LibretroHost core(MAROVANE_LIBRETRO_CORE);
        ASSERT_TRUE(core.ok()) << core.error();
        ASSERT_TRUE(core.load_bytes(bytes, row.path));
        core.run();
        auto* ram = static_cast<const uint8_t*>(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(ram[0x10], row.seen) << (row.path ? row.path : "no path");
    }
}

}  // namespace

// A cheat the front end sets holds the demo's scroll counter (zero page $01,
// one up a frame) at its value after every frame, until it is turned off or
// the cheats are reset; a code the core cannot read holds nothing.
TEST_F(Core, CheatsHoldTheDemosCounter) {
    LibretroHost core(MAROVANE_LIBRETRO_CORE);
    ASSERT_TRUE(core.ok()) << core.error();
    ASSERT_TRUE(core.load(card("demo.pce")));
    auto* ram = static_cast<const uint8_t*>(core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_NE(ram, nullptr);
    for (int i = 0; i < 30; ++i) core.run();
    core.retro_cheat_set(0, true, "not a code");
    core.retro_cheat_set(3, true, "1F0001:40");
    for (int i = 0; i < 20; ++i) {
        core.run();
        ASSERT_EQ(ram[1], 0x40) << "frame " << i;
    }
    core.retro_cheat_set(3, false, "1F0001:40");
    core.run();
    core.run();
    EXPECT_EQ(ram[1], 0x42);
    core.retro_cheat_set(1, true, "2001:10?43");
    core.run();
    EXPECT_EQ(ram[1], 0x10);
    core.retro_cheat_reset();
    core.run();
    EXPECT_EQ(ram[1], 0x11);
}

// The memory map the front end's achievement and cheat tools read: work
// RAM at its logical and its physical address, the backup RAM, and card RAM
// only on a card that has it, each the memory the core runs on.
TEST_F(Core, DescribesItsMemory) {
    std::vector<uint8_t> bytes(8192, 0xEA);
    bytes[0x1FFE] = 0x00;
    bytes[0x1FFF] = 0xE0;
    for (const char* name : {"/games/other.pce", "/games/populous.pce"}) {
        LibretroHost core(MAROVANE_LIBRETRO_CORE);
        ASSERT_TRUE(core.ok()) << core.error();
        ASSERT_TRUE(core.load_bytes(bytes, name));
        void* work = core.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
        void* backup = core.retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
        const bool card_ram = std::string(name).find("populous") != std::string::npos;
        ASSERT_EQ(core.memory_map.size(), card_ram ? 4u : 3u) << name;
        struct Want {
            size_t start, len;
            void* ptr;
            uint64_t flags;
        };
        std::vector<Want> wants = {{0x2000, 0x2000, work, RETRO_MEMDESC_SYSTEM_RAM},
                                   {0x1F0000, 0x2000, work, RETRO_MEMDESC_SYSTEM_RAM},
                                   {0x1EE000, 0x2000, backup, RETRO_MEMDESC_SAVE_RAM}};
        for (size_t i = 0; i < wants.size(); ++i) {
            const retro_memory_descriptor& d = core.memory_map[i];
            EXPECT_EQ(d.start, wants[i].start) << i;
            EXPECT_EQ(d.len, wants[i].len) << i;
            EXPECT_EQ(d.ptr, wants[i].ptr) << i;
            EXPECT_EQ(d.flags, wants[i].flags) << i;
            EXPECT_EQ(d.offset, 0u) << i;
        }
        if (card_ram) {
            EXPECT_EQ(core.memory_map[3].start, 0x80000u);
            EXPECT_EQ(core.memory_map[3].len, 0x8000u);
            EXPECT_NE(core.memory_map[3].ptr, nullptr);
        }
    }
}

// The aspect and the crop of the television's edges: the picture handed
// over loses the cropped lines and columns, and the geometry says the
// shape it is to be shown at.
TEST_F(Core, AspectAndCropOptions) {
    struct Row {
        const char* aspect;
        const char* lines;
        const char* columns;
        unsigned width, height;
        float shown;   // width over height on the screen
    };
    const Row rows[] = {
        {"4:3", "0", "0", 256, 240, 4.0f / 3},
        {"square pixels", "0", "0", 256, 240, 256.0f / 240},
        {"4:3", "8", "0", 256, 224, 4.0f / 3 * 240 / 224},
        {"4:3", "16", "8", 240, 208, 4.0f / 3 * 240 / 256 * 240 / 208},
        {"square pixels", "16", "8", 240, 208, 240.0f / 208},
    };
    for (const Row& row : rows) {
        LibretroHost core(MAROVANE_LIBRETRO_CORE);
        ASSERT_TRUE(core.ok()) << core.error();
        core.options = {{"marovane_aspect", row.aspect}, {"marovane_crop_lines", row.lines},
                        {"marovane_crop_columns", row.columns}};
        ASSERT_TRUE(core.load(card("demo.pce")));
        for (int i = 0; i < 10; ++i) core.run();
        const std::string what = std::string(row.aspect) + " " + row.lines + " " + row.columns;
        EXPECT_EQ(core.picture.width, row.width) << what;
        EXPECT_EQ(core.picture.height, row.height) << what;
        retro_system_av_info av{};
        core.retro_get_system_av_info(&av);
        EXPECT_EQ(av.geometry.base_width, row.width) << what;
        EXPECT_EQ(av.geometry.base_height, row.height) << what;
        EXPECT_NEAR(av.geometry.aspect_ratio, row.shown, 1e-4) << what;
    }
}

// Sprite limit: the console's 16 sprites on a line of our crowd card, or
// all 20 of them with "none".
TEST_F(Core, SpriteLimitOption) {
    for (const char* limit : {"", "as the console", "none"}) {
        SCOPED_TRACE(limit);
        LibretroHost core(MAROVANE_LIBRETRO_CORE);
        ASSERT_TRUE(core.ok()) << core.error();
        if (*limit) core.options["marovane_sprite_limit"] = limit;
        ASSERT_TRUE(core.load(card("sprites_per_line.pce")));
        for (int f = 0; f < 20; ++f) core.run();
        // The most sprites in a row: the runs of their colour.
        const uint32_t green = colour_xrgb8888(0x1C0);
        int most = 0;
        for (unsigned y = 0; y < core.picture.height; ++y) {
            const uint32_t* row = &core.picture.pixels[y * core.picture.width];
            int runs = 0;
            for (unsigned x = 0; x < core.picture.width; ++x)
                if (row[x] == green && (x == 0 || row[x - 1] != green)) ++runs;
            most = std::max(most, runs);
        }
        EXPECT_EQ(most, std::strcmp(limit, "none") == 0 ? 20 : 16);
    }
}

namespace {

// A TurboGrafx-16 card's image is read the other way round, with a word to
// the player; the option forces the order either way.
TEST_F(Core, ReversedCardIsFoundOrForced) {
    std::ifstream in(card("pad_colour.pce"), std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    std::vector<uint8_t> reversed = file;
    for (uint8_t& b : reversed) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r | ((b >> i) & 1) << (7 - i));
        b = r;
    }
    struct Row {
        const std::vector<uint8_t>* bytes;
        const char* option;   // nullptr: the option not set
        bool message;
        bool runs;            // pressing I turns the screen the pad's colour
    } rows[] = {
        {&file, nullptr, false, true},   {&reversed, nullptr, true, true},   {&reversed, "auto", true, true},
        {&reversed, "normal", false, false}, {&file, "reversed", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.bytes == &file ? "file " : "reversed ") << (row.option ? row.option : "-"));
        LibretroHost core(MAROVANE_LIBRETRO_CORE);
        ASSERT_TRUE(core.ok()) << core.error();
        if (row.option) core.options["marovane_card_bits"] = row.option;
        ASSERT_TRUE(core.load_bytes(*row.bytes, "card.pce"));
        EXPECT_EQ(core.messages.size(), row.message ? 1u : 0u);
        core.pads[0] = 0x01;
        for (int f = 0; f < 5; ++f) core.run();
        const uint32_t shown = core.picture.pixels.empty() ? 0 : core.picture.pixels[core.picture.pixels.size() / 2];
        EXPECT_EQ(shown == colour_xrgb8888(0x01), row.runs) << shown;
    }
}

}  // namespace
