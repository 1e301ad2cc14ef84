// The desktop backends across threads: wave buffers played by SDL's audio
// device come back once each, in order, and a reset hands back the rest;
// frames drawn on one thread reach the window thread whole.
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
#include "frontend/settings.h"
#include "desktop/internal.h"
#include "frontend/gx.h"
#include "frontend/input.h"
#include "machine/machine.h"
#include "frontend/keys.h"
#include "frontend/wave_out.h"

namespace {

std::mutex done_lock;
std::condition_variable done_signal;
std::vector<WAVEHDR*> done;

void on_wave(HWAVEOUT, unsigned message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != WOM_DONE) return;
    std::lock_guard<std::mutex> guard(done_lock);
    done.push_back(reinterpret_cast<WAVEHDR*>(param1));
    done_signal.notify_all();
}

struct Buffer {
    WAVEHDR header{};
    std::vector<char> data = std::vector<char>(4410, 0);
    Buffer() {
        header.lpData = data.data();
        header.dwBufferLength = uint32_t(data.size());
    }
};

class DesktopWave : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << "no SDL audio: " << SDL_GetError();
        desktop_install_wave();
        done.clear();
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
        ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, uintptr_t(&on_wave), 0, CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
    }
    void TearDown() override {
        if (device) {
            EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
        }
        desktop_uninstall_wave();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void queue(Buffer& b) {
        ASSERT_EQ(waveOutPrepareHeader(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
    }
    HWAVEOUT device = nullptr;
};

TEST_F(DesktopWave, EachBufferComesBackOnceInOrder) {
    Buffer b[3];
    for (Buffer& x : b) queue(x);
    std::unique_lock<std::mutex> held(done_lock);
    // Three buffers of 50 ms; the dummy device plays in real time.
    ASSERT_TRUE(done_signal.wait_for(held, std::chrono::seconds(5), [] { return done.size() >= 3; }));
    held.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    held.lock();
    ASSERT_EQ(done.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(done[size_t(i)], &b[i].header);
}

TEST_F(DesktopWave, ResetHandsBackEveryQueuedBuffer) {
    Buffer b[6];
    for (Buffer& x : b) queue(x);
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    std::vector<WAVEHDR*> seen;
    {
        std::lock_guard<std::mutex> guard(done_lock);
        seen = done;
    }
    ASSERT_EQ(seen.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(seen[size_t(i)], &b[i].header);
    // Nothing more arrives once the reset has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> guard(done_lock);
    EXPECT_EQ(done.size(), 6u);
}

// The pacing hint: nothing without sound queued; with a queue deeper than
// the lead, frames a little longer, never by more than 2 %.
TEST_F(DesktopWave, PacingFollowsTheQueueWithinTwoPerCent) {
    const int64_t period = 16639000;
    EXPECT_EQ(desktop_wave_pace_ns(period), 0);
    // Ten pieces of 100 frames at once, on the 25 ms lead: 70 ms queued.
    Buffer b[10];
    for (Buffer& x : b) {
        x.header.dwBufferLength = 400;
        queue(x);
    }
    const int64_t longer = desktop_wave_pace_ns(period);
    EXPECT_GT(longer, 0);
    EXPECT_LE(longer, period / 50);
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(desktop_wave_pace_ns(period), 0);
}

// Frames drawn on the emulation thread reach the window thread whole: every
// frame taken is one value throughout, never a mix of two.
TEST(DesktopDisplay, FramesArriveWhole) {
    desktop_install_gx();
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        for (uint16_t v = 1; !stop.load(); ++v) {
            uint16_t* p = static_cast<uint16_t*>(GXBeginDraw());
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < display_pixels; ++i) p[i] = v;
            GXEndDraw();
        }
    });
    static uint16_t frame[display_pixels];
    int taken = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        if (!desktop_take_frame(frame, nullptr)) continue;
        ++taken;
        for (int i = 1; i < display_pixels; ++i)
            if (frame[i] != frame[0]) {
                ADD_FAILURE() << "frame mixes " << frame[0] << " and " << frame[i];
                break;
            }
    }
    stop.store(true);
    drawer.join();
    EXPECT_GT(taken, 0);
    desktop_uninstall_gx();
}

// A new run starts from a black display: the last frame of the one before
// is not shown again. The native picture comes with each frame.
TEST(DesktopDisplay, ClearForgetsTheLastFrame) {
    desktop_install_gx();
    uint16_t* p = static_cast<uint16_t*>(GXBeginDraw());
    for (int i = 0; i < display_pixels; ++i) p[i] = 0xFFFF;
    GXEndDraw();
    desktop_clear_display();
    static uint16_t frame[display_pixels];
    static NativePicture native;
    EXPECT_EQ(desktop_take_frame(frame, &native), 0);
    p = static_cast<uint16_t*>(GXBeginDraw());
    p[0] = 0x1234;
    GXEndDraw();
    ASSERT_EQ(desktop_take_frame(frame, &native), 1);
    EXPECT_EQ(frame[0], 0x1234);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[display_pixels - 1], 0);
    desktop_uninstall_gx();
}

// The console view's picture: the display window's lines of the frame's
// picture, its width centred in the rows, every colour's nine bits kept;
// sizes beyond the picture are held to it.
TEST(DesktopDisplay, NativePictureComesWithTheFrame) {
    desktop_install_gx();
    static uint16_t picture[frame_pitch * frame_rows];
    machine.output.picture = picture;
    for (int i = 0; i < frame_pitch * frame_rows; ++i) picture[i] = uint16_t(i % 509);
    static uint16_t frame[display_pixels];
    static NativePicture native;
    struct Case { int width, from, to, want_width, want_lines; };
    const Case cases[] = {{256, 14, 253, 256, 240}, {336, 0, 256, 336, 256}, {600, -5, 300, 512, 256},
                          {256, 200, 100, 256, 0}};
    for (const Case& c : cases) {
        machine.output.picture_width = c.width;
        machine.scan.first_line = c.from;
        machine.scan.last_line = c.to;
        GXBeginDraw();
        GXEndDraw();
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
    machine.scan = Scanline{};
    machine.output.picture_width = 0;
    machine.output.picture = machine.render.picture();
    desktop_uninstall_gx();
}

// Controllers come and go with messages; each drives its own pad through
// its game controller mapping.
class Controllers : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) GTEST_SKIP() << SDL_GetError();
        desktop_install_keys();
    }
    void TearDown() override {
        desktop_uninstall_keys();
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
    // The frame's sample hands every pad's byte on.
    desktop_publish_input(in);
    begin_key_sample();
    EXPECT_NE(GetAsyncKeyState(VK_RIGHT) & 0xFF00, 0) << "pad 1 held right";
    EXPECT_EQ(other_pads[0], 0x0A);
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
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    ASSERT_TRUE(desktop_install_sound()) << "SDL_AUDIODRIVER=dummy opens";
    struct Case { int volume, on; int16_t in, out; };
    const Case cases[] = {{100, 1, 1000, 1000}, {50, 1, 1000, 500}, {50, 1, -1000, -500}, {100, 0, 1000, 0},
                          {0, 1, 32767, 0}};
    for (const Case& c : cases) {
        desktop_set_volume(c.volume);
        sound_on.store(c.on);
        done.clear();
        HWAVEOUT device = nullptr;
        WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
        ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, uintptr_t(&on_wave), 0, CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        Buffer b;
        auto* samples = reinterpret_cast<int16_t*>(b.data.data());
        for (size_t i = 0; i < b.data.size() / 2; ++i) samples[i] = c.in;
        ASSERT_EQ(waveOutPrepareHeader(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &b.header, sizeof b.header), MMSYSERR_NOERROR);
        EXPECT_EQ(samples[0], c.out) << c.volume << "% on " << c.on;
        EXPECT_EQ(samples[b.data.size() / 2 - 1], c.out);
        ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    }
    sound_on.store(1);
    desktop_set_volume(100);
    desktop_uninstall_sound();
}

}  // namespace
