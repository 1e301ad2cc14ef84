// The desktop's services across threads: the sound device's pacing hint,
// frames drawn on one thread reaching the window thread whole, controllers,
// and the level of what goes out to the sound card.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/bindings.h"
#include "desktop/internal.h"
#include "frontend/handheld_view.h"
#include "machine/machine.h"

namespace {

class DesktopWave : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << "no SDL audio: " << SDL_GetError();
        std::string error;
        ASSERT_TRUE(desktop_wave_open(22050, &error)) << error;
    }
    void TearDown() override {
        desktop_wave_close();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

// The pacing hint: nothing without sound queued; with a queue deeper than
// the lead, frames a little longer, never by more than 2 %.
TEST_F(DesktopWave, PacingFollowsTheQueueWithinTwoPerCent) {
    const int64_t period = 16639000;
    EXPECT_EQ(desktop_wave_pace_ns(period), 0);
    // Ten pieces of 100 frames at once, on the 25 ms lead: 70 ms queued.
    const std::vector<int16_t> piece(200, 0);
    for (int i = 0; i < 10; ++i) desktop_wave_play(piece.data(), 100);
    const int64_t longer = desktop_wave_pace_ns(period);
    EXPECT_GT(longer, 0);
    EXPECT_LE(longer, period / 50);
    desktop_wave_close();
    EXPECT_EQ(desktop_wave_pace_ns(period), 0);
}

// Frames drawn on the emulation thread reach the window thread whole: every
// frame taken is one value throughout, never a mix of two.
// A frame whose picture is one colour throughout.
struct PlainFrame {
    std::vector<uint16_t> picture = std::vector<uint16_t>(frame_buffer_size);
    FrameOutput frame{};
    explicit PlainFrame(uint16_t colour) {
        std::fill(picture.begin(), picture.end(), colour);
        frame.presented = true;
        frame.picture = picture.data();
        frame.picture_width = 256;
    }
};

// Rows 25-253 of the portrait view, all of them drawn from the picture.
constexpr int shown_from = 25 * 240, shown_to = 254 * 240;

TEST(DesktopDisplay, FramesArriveWhole) {
    fill_rgb565_table();
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        for (uint16_t v = 1; !stop.load(); ++v) {
            PlainFrame f(uint16_t(v * 37 & 0x1FF));
            desktop_present(f.frame, 0, 0, 239);
        }
    });
    static uint16_t frame[display_pixels];
    int taken = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        if (!desktop_take_frame(frame, nullptr)) continue;
        ++taken;
        for (int i = shown_from + 1; i < shown_to; ++i)
            if (frame[i] != frame[shown_from]) {
                ADD_FAILURE() << "frame mixes " << frame[shown_from] << " and " << frame[i];
                break;
            }
    }
    stop.store(true);
    drawer.join();
    EXPECT_GT(taken, 0);
}

// A new run starts from a black display: the last frame of the one before
// is not shown again. The native picture comes with each frame.
TEST(DesktopDisplay, ClearForgetsTheLastFrame) {
    fill_rgb565_table();
    PlainFrame white(0x1FF);
    desktop_present(white.frame, 1, 0, 239);   // landscape: every row but the first
    desktop_clear_display();
    static uint16_t frame[display_pixels];
    static NativePicture native;
    EXPECT_EQ(desktop_take_frame(frame, &native), 0);
    PlainFrame grey(0x124);
    desktop_present(grey.frame, 0, 0, 239);   // portrait: rows 25-253
    ASSERT_EQ(desktop_take_frame(frame, &native), 1);
    EXPECT_EQ(frame[shown_from], rgb565_table[pixel_value(0x124)]);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[display_pixels - 1], 0);
}

// The console view's picture: the display window's lines of the frame's
// picture, its width centred in the rows, every colour's nine bits kept;
// sizes beyond the picture are held to it.
TEST(DesktopDisplay, NativePictureComesWithTheFrame) {
    static uint16_t picture[frame_pitch * frame_rows];
    FrameOutput output{};
    output.picture = picture;
    for (int i = 0; i < frame_pitch * frame_rows; ++i) picture[i] = uint16_t(i % 509);
    static uint16_t frame[display_pixels];
    static NativePicture native;
    struct Case { int width, from, to, want_width, want_lines; };
    const Case cases[] = {{256, 14, 253, 256, 240}, {336, 0, 256, 336, 256}, {600, -5, 300, 512, 256},
                          {256, 200, 100, 256, 0}};
    for (const Case& c : cases) {
        output.picture_width = c.width;
        desktop_present(output, 1, c.from, c.to);
        ASSERT_EQ(desktop_take_frame(frame, &native), 1);
        EXPECT_EQ(native.width, c.want_width) << c.width;
        EXPECT_EQ(native.lines, c.want_lines) << c.width;
        int from = std::max(c.from, 0), x0 = (frame_pitch - native.width) / 2;
        for (int y = 0; y < native.lines; y += 37)
            for (int x = 0; x < native.width; x += 13) {
                int column = x0 + x;
                uint16_t want = column >= 0 && column < frame_pitch ? picture[(from + y) * frame_pitch + column] : 0;
                ASSERT_EQ(native.pixels[y * native_max_width + x], want) << x << "," << y;
            }
    }
}

// Controllers come and go with messages; each drives its own pad through
// its game controller mapping.
class Controllers : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) GTEST_SKIP() << SDL_GetError();
        desktop_reset_keys();
    }
    void TearDown() override {
        desktop_close_controllers();
        SDL_Quit();
    }
    // The message for the next plug-in or pull-out event.
    std::string next_event_message() {
        for (int t = 0; t < 200; ++t) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
                    std::string said = desktop_controller_event(e);
                    if (!said.empty()) return said;
                }
            SDL_Delay(5);
        }
        return "";
    }
    // SDL maps a virtual game controller's buttons in SDL's own order,
    // through the same game controller layer as its database of real pads.
    int attach() { return SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0); }
    HeldInput sample(int pads) {
        SDL_GameControllerUpdate();
        return desktop_sample_input(default_bindings(), pads, true, true);
    }
};

TEST_F(Controllers, PluggedInMappedPerPadAndPulledOut) {
    int first = attach();
    ASSERT_GE(first, 0) << SDL_GetError();
    EXPECT_EQ(next_event_message(), "Virtual Controller plugged in: pad 1");
    SDL_Joystick* one = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(first));
    ASSERT_NE(one, nullptr);
    SDL_JoystickSetVirtualButton(one, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);   // button I
    SDL_JoystickSetVirtualAxis(one, 0, 32767);           // the stick right
    HeldInput in = sample(2);
    EXPECT_EQ(in.pads[0], 0x21);
    EXPECT_EQ(in.pads[1], 0);

    int second = attach();
    ASSERT_GE(second, 0);
    EXPECT_EQ(next_event_message(), "Virtual Controller plugged in: pad 2");
    SDL_Joystick* two = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
    ASSERT_NE(two, nullptr);
    SDL_JoystickSetVirtualButton(two, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);       // II
    SDL_JoystickSetVirtualButton(two, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED);   // Run
    in = sample(2);
    EXPECT_EQ(in.pads[1], 0x0A);
    // The 6-button pad's III-VI: the other face buttons and the shoulders,
    // each controller's to its own pad.
    SDL_JoystickSetVirtualButton(one, SDL_CONTROLLER_BUTTON_X, SDL_PRESSED);              // III
    SDL_JoystickSetVirtualButton(two, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_PRESSED);  // VI
    in = sample(2);
    EXPECT_EQ(in.pads[0], 0x121);
    EXPECT_EQ(in.pads[1], 0x80A);
    SDL_JoystickSetVirtualButton(one, SDL_CONTROLLER_BUTTON_X, SDL_RELEASED);
    SDL_JoystickSetVirtualButton(two, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_RELEASED);
    in = sample(2);
    // The frame's sample hands every pad's byte on.
    desktop_publish_input(in);
    uint16_t pads[max_pads];
    bool quit = true;
    desktop_sample_pads(pads, &quit);
    EXPECT_NE(pads[0] & 0x20, 0) << "pad 1 held right";
    EXPECT_EQ(pads[1], 0x0A);
    EXPECT_FALSE(quit);
    EXPECT_EQ(sample(1).pads[1], 0) << "a pad beyond those in use stays released";
    EXPECT_EQ(desktop_controllers_open(), 2);

    ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
    EXPECT_EQ(next_event_message(), "Controller of pad 1 pulled out");
    EXPECT_EQ(desktop_controllers_open(), 1);
    in = sample(2);
    EXPECT_EQ(in.pads[0], 0);
    EXPECT_EQ(in.pads[1], 0x0A) << "the second keeps its pad";
}

// What leaves for the sound device: the volume scales it and Sound Off
// silences it; the stream before it is untouched.
TEST(SoundOutput, VolumeAndOffScaleWhatIsPlayed) {
    struct Case { int volume, on; int16_t in, out; };
    const Case cases[] = {{100, 1, 1000, 1000}, {50, 1, 1000, 500}, {50, 1, -1000, -500}, {100, 0, 1000, 0},
                          {0, 1, 32767, 0}};
    for (const Case& c : cases) {
        desktop_set_volume(c.volume);
        const std::vector<int16_t> in(2205, c.in);
        std::vector<int16_t> out(in.size(), 12345);
        scale_samples(in.data(), in.size(), desktop_output_percent(c.on), out.data());
        EXPECT_EQ(out[0], c.out) << c.volume << "% on " << c.on;
        EXPECT_EQ(out.back(), c.out);
        EXPECT_EQ(in[0], c.in) << "the stream's own samples are untouched";
    }
    desktop_set_volume(100);
}

}  // namespace
