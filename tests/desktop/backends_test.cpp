// The desktop backends across threads: wave buffers played by SDL's audio
// device come back once each, in order, and a reset hands back the rest;
// frames drawn on one thread reach the window thread whole.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop/internal.h"
#include "platform/gx.h"
#include "platform/wave_out.h"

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
        if (!desktop_take_frame(frame)) continue;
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

// A black fill clears the display memory too, so a portrait frame after a
// landscape run does not show the old picture around its rows.
TEST(DesktopDisplay, BlackFillClearsTheDisplayMemory) {
    desktop_install_gx();
    uint16_t* p = static_cast<uint16_t*>(GXBeginDraw());
    for (int i = 0; i < display_pixels; ++i) p[i] = 0xFFFF;
    GXEndDraw();
    desktop_clear_display();
    static uint16_t frame[display_pixels];
    EXPECT_EQ(desktop_take_frame(frame), 0);   // the frame before the fill is not shown after it
    p = static_cast<uint16_t*>(GXBeginDraw());
    p[0] = 0x1234;
    GXEndDraw();
    ASSERT_EQ(desktop_take_frame(frame), 1);
    EXPECT_EQ(frame[0], 0x1234);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[display_pixels - 1], 0);
    desktop_uninstall_gx();
}

}  // namespace
