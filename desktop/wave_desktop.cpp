// The sound on SDL's audio device, and all of the real-time policy between
// the machine's stream and the sound card. Each frame's piece is handed to
// SDL's queue at once, after three decisions:
//
// - a queue that has run dry (the start, an underrun) gets a lead of 15 ms
//   of silence first, so that the next frames arrive before it plays out;
//   the pacing then keeps the queue near that lead, which with SDL's 10 ms
//   chunks is what a sound waits for on our side;
// - a piece that would take the queue past 100 ms (fast-forward, a slow
//   device) is dropped whole, and so are the following ones until the queue
//   is back near the lead: the pitch stays and the latency comes back;
// - the drift between the sound card's clock and the wall clock that paces
//   the frames is absorbed, steered by a slow average of the queue's depth:
//   the frame pacing follows the card within 2 % (desktop_wave_pace_ns),
//   and what that does not take up, reading the stream a hair faster or
//   slower does (resampled, never cut).
//
// SDL plays silence when its queue is empty. Only whole frames are queued.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "desktop/internal.h"
#include "sound/stream.h"

namespace {

class DesktopWave {
public:
    bool open(uint32_t rate, std::string* error) {
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *error = SDL_GetError();
            return false;
        }
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = int(rate);
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        // 10 ms a callback, or the next whole number of milliseconds that
        // is a whole number of frames (20 at 22,050 Hz): small, and exact
        // for drivers that pace themselves by milliseconds.
        uint32_t chunk_ms = 10;
        while (rate * chunk_ms % 1000 != 0 && chunk_ms < 40) chunk_ms += 10;
        want.samples = Uint16(rate * chunk_ms / 1000);
        want.callback = nullptr;   // SDL's own queue
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device_ == 0) {
            *error = SDL_GetError();
            return false;
        }
        frame_bytes_ = 4;
        lead_frames_ = rate * lead_ms / 1000;
        limit_frames_ = rate * 100 / 1000;
        // Beyond what the pacing takes up: kept narrow, since what lies
        // within it is latency.
        band_frames_ = rate * 8 / 1000;
        stats_ = DesktopWaveStats{};
        stats_.lead_ms = lead_ms;
        rate_ = rate;
        read_at_ = 0;
        std::memset(history_, 0, sizeof history_);
        dropping_ = false;
        average_ = -1;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void close() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (device_) SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (const char* e = std::getenv("MAROVANE_SOUND_STATS"); e && *e == '1') {
            DesktopWaveStats s = stats();
            std::fprintf(stderr,
                         "sound: %llu pieces, %llu dropped, %llu underruns, %llu frames trimmed, %llu "
                         "padded; queue before a piece %.1f ms on average, %.1f ms at most; after "
                         "it %.1f ms at most\n",
                         (unsigned long long)s.pieces, (unsigned long long)s.dropped,
                         (unsigned long long)s.underruns, (unsigned long long)s.trimmed,
                         (unsigned long long)s.padded, s.mean_queued_ms, s.max_queued_ms, s.max_after_ms);
        }
    }

    int64_t pace_ns(int64_t period) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!device_ || average_ < 0 || dropping_) return 0;
        // Run dry (the sound switched off, say): nothing to keep pace with
        // until pieces come again.
        if (SDL_GetQueuedAudioSize(device_) == 0) {
            average_ = -1;
            return 0;
        }
        // A queue 10 ms deeper than the lead makes frames 1 % longer.
        const double off_ms = ms(uint32_t(average_)) - ms(lead_frames_);
        const double share = std::clamp(off_ms * 0.001, -0.02, 0.02);
        return int64_t(double(period) * share);
    }

    DesktopWaveStats stats() {
        std::lock_guard<std::mutex> guard(lock_);
        DesktopWaveStats s = stats_;
        s.mean_queued_ms = depth_count_ ? depth_sum_ms_ / double(depth_count_) : 0;
        return s;
    }

    double ms(uint32_t frames) const { return double(frames) * 1000.0 / double(rate_); }

    void queue_bytes(const void* data, uint32_t frames) {
        if (frames) SDL_QueueAudio(device_, data, frames * frame_bytes_);
    }

    // Emulation thread only, apart from the figures.
    void play(const uint8_t* data, uint32_t frames) {
        if (!device_) return;
        const uint32_t queued = SDL_GetQueuedAudioSize(device_) / frame_bytes_;
        std::lock_guard<std::mutex> guard(lock_);
        ++stats_.pieces;
        if (frames == 0) return;
        // Resumed once the queue is down to two leads: low enough for the
        // steering to finish the way down, high enough that the driver's
        // next chunks cannot empty it.
        if (dropping_ && queued <= 2 * lead_frames_) dropping_ = false;
        if (!dropping_ && queued + frames > limit_frames_) dropping_ = true;
        if (dropping_) {
            ++stats_.dropped;
            return;
        }
        uint32_t depth = queued;
        if (queued == 0) {
            // Run dry: a lead of silence, and the average starts again from it.
            if (stats_.pieces > 1) ++stats_.underruns;
            silence_.assign(size_t(lead_frames_) * frame_bytes_, silence_byte_);
            queue_bytes(silence_.data(), lead_frames_);
            depth = lead_frames_;
            average_ = double(lead_frames_);
        }
        if (average_ < 0) average_ = double(depth);
        average_ += (double(depth) - average_) / 32;
        stats_.max_queued_ms = std::max(stats_.max_queued_ms, ms(depth));
        depth_sum_ms_ += ms(depth);
        ++depth_count_;

        // Beyond the band, the stream is read a hair faster or slower, more
        // the further the average has strayed (at most 0.5 %, some 9
        // cents): a change of pitch too small and too slow to hear, where a
        // cut would be a click. Within it every frame passes as it is.
        const double off = average_ - double(lead_frames_);
        double step = 1;
        if (off > double(band_frames_)) step = 1 + std::min(0.005, (off - double(band_frames_)) / rate_ * 0.5);
        else if (off < -double(lead_frames_) / 2) step = 1 - std::min(0.005, (-off - double(lead_frames_) / 2) / rate_ * 0.5);
        const uint32_t made = resample(reinterpret_cast<const int16_t*>(data), frames, step);
        queue_bytes(resampled_.data(), made);
        if (made < frames) stats_.trimmed += frames - made;
        else stats_.padded += made - frames;
        stats_.max_after_ms = std::max(stats_.max_after_ms, ms(depth + made));
    }

private:
    // The stream read at `step` frames a frame, going on from the last piece:
    // cubic (Catmull-Rom) interpolation between its frames, two frames
    // behind the newest, which needs the two before them and the one after.
    // At a step of 1 the frames come out as they went in.
    uint32_t resample(const int16_t* in, uint32_t n, double step) {
        resampled_.clear();
        auto at = [&](int64_t i, int side) {
            return double(i < 0 ? history_[size_t(2 * (i + 3) + side)] : in[2 * i + side]);
        };
        for (; read_at_ + 2 < double(n); read_at_ += step) {
            const int64_t j = int64_t(std::floor(read_at_));
            const double t = read_at_ - double(j);
            for (int side = 0; side < 2; ++side) {
                const double p0 = at(j - 1, side), p1 = at(j, side), p2 = at(j + 1, side), p3 = at(j + 2, side);
                const double v = p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
                resampled_.push_back(int16_t(std::clamp(std::lround(v), -32768l, 32767l)));
            }
        }
        read_at_ -= double(n);
        int16_t last[6];
        for (int k = 0; k < 3; ++k)
            for (int side = 0; side < 2; ++side) last[2 * k + side] = int16_t(at(int64_t(n) - 3 + k, side));
        std::memcpy(history_, last, sizeof last);
        return uint32_t(resampled_.size() / 2);
    }

    SDL_AudioDeviceID device_ = 0;
    std::vector<int16_t> resampled_;
    int16_t history_[6] = {};   // the last piece's last three frames
    double read_at_ = 0;        // the next frame's place, from this piece's first
    static constexpr uint32_t lead_ms = 15;
    uint32_t frame_bytes_ = 4, rate_ = default_sound_rate;
    uint8_t silence_byte_ = 0;
    uint32_t lead_frames_ = 0, limit_frames_ = 0, band_frames_ = 0;
    std::vector<uint8_t> silence_;
    std::mutex lock_;
    bool dropping_ = false;           // guarded by lock_
    double average_ = -1;             // guarded by lock_; frames queued, slowly averaged
    DesktopWaveStats stats_{};        // guarded by lock_
    double depth_sum_ms_ = 0;         // guarded by lock_
    uint64_t depth_count_ = 0;        // guarded by lock_
};

DesktopWave desktop_wave;

}  // namespace

bool desktop_wave_open(int rate, std::string* error) { return desktop_wave.open(uint32_t(rate), error); }
void desktop_wave_play(const int16_t* frames, uint32_t count) {
    desktop_wave.play(reinterpret_cast<const uint8_t*>(frames), count);
}
void desktop_wave_close() { desktop_wave.close(); }
DesktopWaveStats desktop_wave_stats() { return desktop_wave.stats(); }
int64_t desktop_wave_pace_ns(int64_t period) { return desktop_wave.pace_ns(period); }
