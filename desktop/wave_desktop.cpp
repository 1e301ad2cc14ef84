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
//   and what that does not take up, playing a piece a few frames shorter
//   or longer does (stretched, never cut).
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
        // 10 ms a callback: small, and a whole number of milliseconds for
        // drivers that pace themselves by them.
        want.samples = Uint16(rate / 100);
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

        // A few frames at a time, more the further the average has strayed.
        const double off = average_ - double(lead_frames_);
        uint32_t trim = 0, pad = 0;
        if (off > double(band_frames_)) trim = std::min<uint32_t>(frames - 1, off > 2.0 * band_frames_ ? 4 : 2);
        else if (off < -double(lead_frames_) / 2) pad = 2;
        if (trim == 0 && pad == 0) {
            queue_bytes(data, frames);
        } else {
            // The piece played a hair faster or slower rather than cut:
            // a cut is a click, a change of pitch of a few cents is not.
            stretch(reinterpret_cast<const int16_t*>(data), frames, frames - trim + pad);
            queue_bytes(stretched_.data(), frames - trim + pad);
        }
        stats_.trimmed += trim;
        stats_.padded += pad;
        stats_.max_after_ms = std::max(stats_.max_after_ms, ms(depth + frames - trim + pad));
    }

private:
    // The piece's n frames as m, its first and last frames kept, by cubic
    // (Catmull-Rom) interpolation between them: nothing of the sound's
    // band is lost to it.
    void stretch(const int16_t* in, uint32_t n, uint32_t m) {
        stretched_.resize(size_t(m) * 2);
        auto at = [&](int64_t i, int side) { return double(in[2 * std::clamp<int64_t>(i, 0, n - 1) + side]); };
        for (uint32_t k = 0; k < m; ++k) {
            const double pos = m > 1 ? double(k) * double(n - 1) / double(m - 1) : 0;
            const int64_t j = int64_t(pos);
            const double t = pos - double(j);
            for (int side = 0; side < 2; ++side) {
                const double p0 = at(j - 1, side), p1 = at(j, side), p2 = at(j + 1, side), p3 = at(j + 2, side);
                const double v = p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
                stretched_[2 * k + side] = int16_t(std::clamp(std::lround(v), -32768l, 32767l));
            }
        }
    }

    SDL_AudioDeviceID device_ = 0;
    std::vector<int16_t> stretched_;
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
