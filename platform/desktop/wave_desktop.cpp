// The wave output on SDL's audio device. SDL's callback takes the queued
// buffers in order; a buffer whose last byte has gone to the device is
// reported played by a notifier thread of ours, so that the stand-in's
// completion routine never runs under SDL's audio lock.
#include <SDL.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/desktop/internal.h"
#include "platform/wave_out.h"

namespace {

class DesktopWave : public WaveBackend {
public:
    MMRESULT open(const WAVEFORMATEX& format) override {
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_NODRIVER;
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = int(format.nSamplesPerSec);
        want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
        want.channels = Uint8(format.nChannels);
        want.samples = 512;
        want.callback = &DesktopWave::fill;
        want.userdata = this;
        // Unsigned 8-bit samples rest at 0x80, signed 16-bit ones at 0.
        silence_ = format.wBitsPerSample == 8 ? 0x80 : 0;
        // No change of format is allowed, so SDL converts where the hardware differs and the
        // queued bytes can be copied as they are.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device_ == 0) return MMSYSERR_ALLOCATED;
        // Set without the lock: the device starts paused and the new notifier does not exist yet.
        // An earlier notifier must have been joined by close(), since assigning over a joinable
        // std::thread ends the program.
        stopping_ = false;
        in_call_ = false;
        notifier_ = std::thread([this] { notify_loop(); });
        SDL_PauseAudioDevice(device_, 0);
        return MMSYSERR_NOERROR;
    }
    void write(WAVEHDR* header) override {
        std::lock_guard<std::mutex> guard(lock_);
        // Only the pointer is kept, so the header and its data must stay valid until the buffer is
        // reported played or reset() or close() returns.
        queued_.push_back(header);
    }
    void reset() override {
        std::unique_lock<std::mutex> held(lock_);
        queued_.clear();
        played_.clear();
        offset_ = 0;
        // Waits out a completion call already under way, so that no header is still in use by the
        // notifier afterwards. Calling reset() from that completion routine would therefore wait
        // for itself.
        idle_.wait(held, [this] { return !in_call_; });
    }
    void close() override {
        // Done without lock_: SDL waits here for a running callback, and that callback may itself
        // be waiting for lock_.
        if (device_) SDL_CloseAudioDevice(device_);
        device_ = 0;
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            queued_.clear();
            played_.clear();
        }
        wake_.notify_all();
        if (notifier_.joinable()) notifier_.join();
    }

private:
    static void fill(void* self, Uint8* stream, int length) {
        static_cast<DesktopWave*>(self)->take(stream, length);
    }
    void take(Uint8* stream, int length) {
        bool finished = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Asked for 2048 bytes with 1500 left in the front buffer, this copies 1500, moves
            // that buffer to played_, then takes 548 from the next one and leaves offset_ at 548.
            while (length > 0 && !queued_.empty()) {
                WAVEHDR* h = queued_.front();
                uint32_t left = h->dwBufferLength - offset_;
                uint32_t n = left < uint32_t(length) ? left : uint32_t(length);
                std::memcpy(stream, h->lpData + offset_, n);
                stream += n;
                length -= int(n);
                offset_ += n;
                if (offset_ >= h->dwBufferLength) {
                    queued_.pop_front();
                    played_.push_back(h);
                    offset_ = 0;
                    finished = true;
                }
            }
        }
        if (length > 0) std::memset(stream, silence_, size_t(length));
        if (finished) wake_.notify_one();
    }
    void notify_loop() {
        std::unique_lock<std::mutex> held(lock_);
        for (;;) {
            wake_.wait(held, [this] { return stopping_ || !played_.empty(); });
            if (stopping_) return;
            WAVEHDR* h = played_.front();
            played_.pop_front();
            // Raised before the lock is let go, so that reset() cannot miss the call. The lock is
            // free during the call so that the completion routine can queue another buffer through
            // write().
            in_call_ = true;
            held.unlock();
            wave_buffer_played(h);
            held.lock();
            in_call_ = false;
            idle_.notify_all();
        }
    }

    SDL_AudioDeviceID device_ = 0;
    Uint8 silence_ = 0;
    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<WAVEHDR*> queued_, played_;   // guarded by lock_
    uint32_t offset_ = 0;                    // guarded by lock_
    bool stopping_ = false;                  // guarded by lock_
    bool in_call_ = false;                   // guarded by lock_
    std::thread notifier_;
};

DesktopWave desktop_wave;

}  // namespace

void desktop_install_wave() { wave_set_backend(&desktop_wave); }
void desktop_uninstall_wave() { wave_set_backend(nullptr); }
