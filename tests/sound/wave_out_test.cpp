#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "frontend/clock.h"
#include "frontend/wave_headless.h"
#include "frontend/wave_out.h"

namespace {

// Block alignment and byte rate are derived, so a format with odd channels or bits is still
// consistent and is refused for that property alone. The defaults give 4 bytes a frame and 88,200
// bytes a second.
WAVEFORMATEX pcm(uint16_t channels = 2, uint32_t rate = 22050, uint16_t bits = 16) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// What the completion routine saw: the buffers handed back, in order, and
// on which thread.
std::mutex seen_lock;
std::vector<WAVEHDR*> done;
std::vector<std::thread::id> done_on;
std::vector<unsigned> messages;

// For WOM_DONE the first parameter is the address of the finished header. The open and close
// messages are logged only by number. The instance value 77 is the one given to waveOutOpen.
void on_message(HWAVEOUT, unsigned message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    std::lock_guard<std::mutex> guard(seen_lock);
    EXPECT_EQ(instance, 77u);
    messages.push_back(message);
    if (message != WOM_DONE) return;
    done.push_back(reinterpret_cast<WAVEHDR*>(param1));
    done_on.push_back(std::this_thread::get_id());
}

size_t done_count() {
    std::lock_guard<std::mutex> guard(seen_lock);
    return done.size();
}

// Buffers of interleaved stereo whose values count up from `first`.
struct Buffer {
    // The header points into this object's own vector, and the device reports buffers by header
    // address, so a Buffer must stay in place and alive while queued.
    WAVEHDR header{};
    std::vector<int16_t> values;
    // An odd byte count rounds up to a whole value, so the header's length never exceeds the
    // storage.
    Buffer(size_t bytes, int16_t first) : values((bytes + 1) / 2) {
        for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(first + i);
        header.lpData = reinterpret_cast<char*>(values.data());
        header.dwBufferLength = uint32_t(bytes);
    }
};

class HeadlessWave : public testing::Test {
protected:
    HWAVEOUT device = nullptr;
    void SetUp() override {
        wave_set_backend(nullptr);
        clock_use_virtual(true);
        headless_wave_clear_recording();
        headless_wave_set_recording(true);
        // The logs are emptied before the open, so that its WOM_OPEN is the first message of the
        // test.
        done.clear();
        done_on.clear();
        messages.clear();
        WAVEFORMATEX f = pcm();
        ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(&on_message), 77,
                              CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
    }
    void TearDown() override {
        // Null when a test has closed the device itself or the open failed. The reset hands back
        // whatever is queued; without it the close would return WAVERR_STILLPLAYING.
        if (device) {
            waveOutReset(device);
            EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
        }
        headless_wave_set_recording(false);
        clock_use_virtual(false);
    }
    void queue(Buffer& b) {
        ASSERT_EQ(waveOutPrepareHeader(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &b.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
};

TEST_F(HeadlessWave, BuffersPlayInOrderByTheVirtualClock) {
    // 4410 bytes last 50 ms: done after the fourth frame (66.6 ms), not the third (49.9 ms).
    Buffer a(4410, 0), b(4410, 3000);
    queue(a);
    queue(b);
    EXPECT_TRUE(a.header.dwFlags & WHDR_INQUEUE);
    for (int frame = 1; frame <= 3; ++frame) advance_virtual_clock_one_frame();
    EXPECT_EQ(done_count(), 0u);
    advance_virtual_clock_one_frame();
    ASSERT_EQ(done_count(), 1u);
    EXPECT_EQ(done[0], &a.header);
    EXPECT_TRUE(a.header.dwFlags & WHDR_DONE);
    EXPECT_FALSE(a.header.dwFlags & WHDR_INQUEUE);
    // The count is read straight after each advance, so the advance must not return before the
    // other thread has run the completion routine.
    EXPECT_NE(done_on[0], std::this_thread::get_id());
    for (int frame = 5; frame <= 6; ++frame) advance_virtual_clock_one_frame();   // 99.8 ms
    EXPECT_EQ(done_count(), 1u);
    // The second buffer starts where the first ended, at 50 ms, not at the fourth frame that
    // reported it. It is therefore done by the seventh frame, at 116.48 ms; a start at 66.56 ms
    // would end just too late.
    advance_virtual_clock_one_frame();
    ASSERT_EQ(done_count(), 2u);
    EXPECT_EQ(done[1], &b.header);

    // Whole frames as played: 1102 of each, the lone left value dropped.
    std::vector<int16_t> played = headless_wave_recording();
    ASSERT_EQ(played.size(), 2u * 2204);
    EXPECT_EQ(played[0], 0);
    EXPECT_EQ(played[2203], 2203);
    EXPECT_EQ(played[2204], 3000);
    EXPECT_EQ(played.back(), 3000 + 2203);
}

// Each buffer lasts about 45 ms, so after one frame the first is partly played and the other two
// are waiting. Close and unprepare must both refuse in that state.
TEST_F(HeadlessWave, ResetHandsBackEveryQueuedBuffer) {
    Buffer a(4000, 0), b(4000, 0), c(4000, 0);
    queue(a);
    queue(b);
    queue(c);
    advance_virtual_clock_one_frame();
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(device, &b.header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    ASSERT_EQ(done_count(), 3u);
    EXPECT_EQ(done[0], &a.header);
    EXPECT_EQ(done[2], &c.header);
    // The recording takes a buffer when it finishes, so the part of the first one already played
    // does not appear either.
    EXPECT_TRUE(headless_wave_recording().empty());   // none of them played
    for (Buffer* x : {&a, &b, &c}) EXPECT_EQ(waveOutUnprepareHeader(device, &x->header, sizeof(WAVEHDR)), 0u);
    // Nothing comes back twice when the clock moves on.
    for (int i = 0; i < 10; ++i) advance_virtual_clock_one_frame();
    EXPECT_EQ(done_count(), 3u);
    // A fresh buffer after the reset starts playing at once.
    Buffer d(4410, 0);
    queue(d);
    for (int i = 0; i < 4; ++i) advance_virtual_clock_one_frame();
    EXPECT_EQ(done_count(), 4u);
}

TEST_F(HeadlessWave, OpenAndCloseSendTheirMessages) {
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    // Keeps TearDown from resetting and closing the handle a second time.
    device = nullptr;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], WOM_OPEN);
    EXPECT_EQ(messages[1], WOM_CLOSE);
}

struct OpenCase {
    const char* name;
    unsigned device_id;
    WAVEFORMATEX format;
    uint32_t flags;
    MMRESULT result;
};

// The fixture's device stays open throughout, so only a request valid in every other way gets
// MMSYSERR_ALLOCATED. The other rows need the device number, format and flags to be checked before
// the device is found busy.
TEST_F(HeadlessWave, OpenRefusesWhatItCannotPlay) {
    WAVEFORMATEX wrong_tag = pcm(), wrong_align = pcm();
    wrong_tag.wFormatTag = 3;
    wrong_align.nBlockAlign = 2;
    const OpenCase cases[] = {
        {"a second device", WAVE_MAPPER, pcm(), CALLBACK_FUNCTION, MMSYSERR_ALLOCATED},
        {"no such device", 3, pcm(), CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
        {"not PCM", WAVE_MAPPER, wrong_tag, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"alignment that does not fit", WAVE_MAPPER, wrong_align, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"24-bit", WAVE_MAPPER, pcm(2, 22050, 24), CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"six channels", WAVE_MAPPER, pcm(6), CALLBACK_FUNCTION, WAVERR_BADFORMAT},
        {"a window callback", WAVE_MAPPER, pcm(), 0x00010000, MMSYSERR_INVALFLAG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWAVEOUT other = nullptr;
        EXPECT_EQ(waveOutOpen(&other, c.device_id, &c.format, 0, 0, c.flags), c.result);
        // A refused open must leave the caller's handle untouched.
        EXPECT_EQ(other, nullptr);
    }
}

TEST_F(HeadlessWave, HeadersMustBePreparedAndHandlesValid) {
    Buffer a(400, 0);
    EXPECT_EQ(waveOutWrite(device, &a.header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(device, &a.header, 32), MMSYSERR_INVALPARAM);
    // A non-null pointer that waveOutOpen never returned, so a null check alone would not catch
    // it. The header is still unprepared here, so the handle has to be judged before the header.
    auto* stale = reinterpret_cast<HWAVEOUT>(&a);
    EXPECT_EQ(waveOutWrite(stale, &a.header, sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutReset(nullptr), MMSYSERR_INVALHANDLE);
}

TEST_F(HeadlessWave, RecordingIsTheSameEveryRun) {
    auto run = [this] {
        headless_wave_clear_recording();
        std::vector<Buffer> buffers;
        // Reserving up front stops the vector from reallocating, which would move headers the
        // device still holds.
        buffers.reserve(40);
        for (int i = 0; i < 40; ++i) buffers.emplace_back(4410, int16_t(i * 100));
        size_t next = 0;
        // Keep at most six in flight, refilling after each frame, as the stream does.
        for (int frame = 0; frame < 200; ++frame) {
            while (next < buffers.size() && next - done_count() < 6) queue(buffers[next++]);
            advance_virtual_clock_one_frame();
        }
        waveOutReset(device);
        std::lock_guard<std::mutex> guard(seen_lock);
        // Without this the second run would compute 0 - 40 in unsigned arithmetic, see a huge
        // number in flight and queue nothing.
        done.clear();
        return headless_wave_recording();
    };
    std::vector<int16_t> first = run(), second = run();
    EXPECT_EQ(first.size(), 40u * 2204);
    EXPECT_EQ(first, second);
}

TEST(VirtualClock, FramesAreExactAndWallClockIgnoresAdvances) {
    clock_use_virtual(true);
    EXPECT_EQ(clock_now_ns(), 0u);
    for (int i = 0; i < 60; ++i) advance_virtual_clock_one_frame();
    EXPECT_EQ(virtual_clock_frames(), 60u);
    // Time comes from the total frame count, truncated once: 998,371,508 ns. Adding a truncated
    // 16,639,525 ns per frame would fall 8 ns short after 60 frames.
    EXPECT_EQ(clock_now_ns(), 60ull * 119139 * 1000000000 / 7160000);
    clock_use_virtual(false);
    uint64_t a = clock_now_ns();
    advance_virtual_clock_one_frame();
    // Leaving virtual mode returns the frame count to zero, and an advance on the wall clock does
    // not count.
    EXPECT_EQ(virtual_clock_frames(), 0u);
    EXPECT_GE(clock_now_ns(), a);
}

}  // namespace
