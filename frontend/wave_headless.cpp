/*
 * Plays wave buffers without a sound device: each gets an end time, and a worker thread hands it
 * back once the clock passes that time. On the virtual clock, every advance raises a generation
 * number and waits until the worker has handled it, which keeps runs repeatable. On the real clock
 * the worker sleeps until the next end. One lock guards the queue and flags; the optional
 * recording has its own, taken inside the first, so never take them the other way round.
 */
#include "frontend/wave_headless.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "frontend/clock.h"
#include "frontend/wave_out.h"

namespace {

std::mutex recording_lock;
std::vector<int16_t> recording;
std::atomic<bool> recording_on{false};
std::atomic<uint64_t> played_count{0};

// Appends the whole frames of one buffer as 16-bit stereo. A trailing part
// of a frame (the stream's 4410-byte buffers end with a lone left value) is
// not played, so that left and right never trade places.
void record(const WAVEFORMATEX& f, const WAVEHDR* h) {
    if (!recording_on.load()) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(h->lpData);
    // Rounds down: 4410 bytes of 16-bit stereo make 1102 frames of 4 bytes, with 2 left over.
    uint32_t frames = h->dwBufferLength / f.nBlockAlign;
    std::lock_guard<std::mutex> guard(recording_lock);
    recording.reserve(recording.size() + frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t v[2] = {0, 0};
        for (int c = 0; c < f.nChannels && c < 2; ++c) {
            const uint8_t* p = bytes + i * f.nBlockAlign + c * (f.wBitsPerSample / 8);
            // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            if (f.wBitsPerSample == 16) std::memcpy(&v[c], p, 2);
            else v[c] = static_cast<int16_t>((p[0] - 128) * 256);
        }
        // Mono goes to both sides, so the recording is stereo for either format.
        if (f.nChannels == 1) v[1] = v[0];
        recording.push_back(v[0]);
        recording.push_back(v[1]);
    }
}

class HeadlessWave final : public WaveBackend {
public:
    // The program may end with a run still on; the worker must not outlive us.
    ~HeadlessWave() override { close(); }

    MMRESULT open(const WAVEFORMATEX& f) override {
        std::lock_guard<std::mutex> guard(lock_);
        // The worker stays joinable until close has joined it, so a second open is refused until
        // then.
        if (worker_.joinable()) return MMSYSERR_ALLOCATED;
        format_ = f;
        queue_.clear();
        last_end_ = 0;
        stopping_ = false;
        busy_ = false;
        generation_ = handled_ = 0;
        worker_ = std::thread([this] { run(); });
        clock_set_advance_listener(&HeadlessWave::on_advance);
        return MMSYSERR_NOERROR;
    }

    void write(WAVEHDR* h) override {
        std::lock_guard<std::mutex> guard(lock_);
        // A buffer starts when the one before it ends, or now if the queue has run dry. At 88200
        // bytes a second 4410 bytes last 50 ms: two written at time 0 end at 50 and 100 ms, and a
        // third written at 120 ms ends at 170.
        uint64_t start = std::max(clock_now_ns(), last_end_);
        uint64_t length = uint64_t(h->dwBufferLength) * 1000000000u / format_.nAvgBytesPerSec;
        last_end_ = start + length;
        queue_.push_back({h, last_end_});
        wake_.notify_all();
    }

    void reset() override {
        std::unique_lock<std::mutex> held(lock_);
        queue_.clear();
        last_end_ = 0;
        // Waits out a completion routine in progress, so that no buffer is in use on return.
        // Dropped buffers aren't reported as played. Calling this from the completion routine
        // would wait for itself.
        settled_.wait(held, [this] { return !busy_; });
    }

    void close() override {
        // Removed first, so that later clock advances no longer call in here.
        clock_set_advance_listener(nullptr);
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            wake_.notify_all();
        }
        // Joined with the lock released, as the worker needs it to leave its loop. The worker
        // itself must not call close.
        if (worker_.joinable()) worker_.join();
    }

    static HeadlessWave& instance() {
        static HeadlessWave device;
        return device;
    }

private:
    struct Queued {
        WAVEHDR* header;
        uint64_t end_ns;
    };

    // On the virtual clock the worker acts only when the clock has moved, so
    // the emulation thread sees buffers come back at fixed points only.
    static void on_advance() {
        HeadlessWave& d = instance();
        std::unique_lock<std::mutex> held(d.lock_);
        if (!d.worker_.joinable() || d.stopping_) return;
        ++d.generation_;
        d.wake_.notify_all();
        // Holds the thread that moved the clock until all buffers due by now are back. The stop
        // flag lets it go when close comes in between.
        d.settled_.wait(held, [&d] { return d.handled_ == d.generation_ || d.stopping_; });
    }

    void run() {
        std::unique_lock<std::mutex> held(lock_);
        while (!stopping_) {
            bool on_virtual = clock_is_virtual();
            // Noted before the buffers are handled: an advance during a completion routine then
            // still differs from handled_ and gets a pass of its own.
            uint64_t seen = generation_;
            if (!on_virtual || seen != handled_) {
                uint64_t now = clock_now_ns();
                while (!queue_.empty() && queue_.front().end_ns <= now) {
                    WAVEHDR* h = queue_.front().header;
                    queue_.pop_front();
                    played_count.fetch_add(1);
                    // Copied now: the completion routine frees the buffer.
                    record(format_, h);
                    // Set before the lock is released, so that reset sees the buffer is still in
                    // use. The lock must be free during the call, or a routine that writes the
                    // next buffer would deadlock.
                    busy_ = true;
                    held.unlock();
                    wave_buffer_played(h);
                    held.lock();
                    busy_ = false;
                }
                handled_ = seen;
                settled_.notify_all();
            }
            if (stopping_) break;
            if (clock_is_virtual()) {
                // A write alone gives the worker nothing to do here; the buffer waits for the next
                // advance even if its end has passed.
                wake_.wait(held, [this] { return stopping_ || generation_ != handled_ || !clock_is_virtual(); });
            } else if (queue_.empty()) {
                wake_.wait(held, [this] { return stopping_ || !queue_.empty() || clock_is_virtual(); });
            } else {
                uint64_t now = clock_now_ns(), end = queue_.front().end_ns;
                // No condition is needed: a wake-up for whatever reason goes round the loop, which
                // checks the queue and the clock again.
                if (end > now) wake_.wait_for(held, std::chrono::nanoseconds(end - now));
            }
        }
        busy_ = false;
        // Frees a clock advance or reset still waiting when the worker ends.
        settled_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable wake_, settled_;
    std::deque<Queued> queue_;
    WAVEFORMATEX format_{};
    uint64_t last_end_ = 0;
    uint64_t generation_ = 0, handled_ = 0;
    bool stopping_ = false, busy_ = false;
    std::thread worker_;
};

}  // namespace

WaveBackend* headless_wave_backend() { return &HeadlessWave::instance(); }

void headless_wave_set_recording(bool on) { recording_on.store(on); }

std::vector<int16_t> headless_wave_recording() {
    std::lock_guard<std::mutex> guard(recording_lock);
    // Returns a copy made under the lock, so the worker may go on appending.
    return recording;
}

void headless_wave_clear_recording() {
    std::lock_guard<std::mutex> guard(recording_lock);
    recording.clear();
}

// Counts on across open and close, whether or not recording is on; clearing the recording leaves
// it alone.
uint64_t headless_wave_buffers_played() { return played_count.load(); }
