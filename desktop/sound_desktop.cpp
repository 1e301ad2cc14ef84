// Finding a sound device at start-up, and the player's volume and Sound
// switch on what leaves for it. On a desktop a missing device is no error
// to answer: SDL's drivers are tried in turn (quietly: ALSA prints a line
// for every card it does not find), and without one that opens, runs are
// silent and the program says so once.
#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/settings.h"
#include "desktop/internal.h"
#include "frontend/wave_out.h"

namespace {

std::atomic<int> volume_percent{100};
bool available = false;

// The wave output stand-in's backend, between the stream and SDL's
// device: scales each buffer by the volume, silences it while Sound is
// Off, and refuses the open (as a missing driver) when there is no device.
class OutputStage : public WaveBackend {
public:
    WaveBackend* device = nullptr;
    MMRESULT open(const WAVEFORMATEX& format) override {
        if (!device) return MMSYSERR_NODRIVER;
        bits_ = format.wBitsPerSample;
        return device->open(format);
    }
    void write(WAVEHDR* header) override {
        int v = volume_percent.load(std::memory_order_relaxed);
        if (!sound_on.load(std::memory_order_relaxed)) v = 0;
        if (v < 100 && bits_ == 16) {
            // The buffer is the device's until it comes back.
            auto* s = reinterpret_cast<int16_t*>(header->lpData);
            size_t n = header->dwBufferLength / 2;
            for (size_t i = 0; i < n; ++i) s[i] = int16_t(s[i] * v / 100);
        } else if (v < 100 && bits_ == 8) {
            auto* s = reinterpret_cast<uint8_t*>(header->lpData);
            for (uint32_t i = 0; i < header->dwBufferLength; ++i) s[i] = uint8_t(128 + (s[i] - 128) * v / 100);
        }
        device->write(header);
    }
    void reset() override { device->reset(); }
    void close() override { device->close(); }

private:
    int bits_ = 16;
};

OutputStage stage;

// Runs f with the standard error sent to /dev/null.
template <typename F>
bool quietly(F f) {
    std::fflush(stderr);
    int saved = dup(2);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, 2);
    bool result = f();
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, 2);
        close(saved);
    }
    if (null >= 0) close(null);
    return result;
}

bool device_opens() {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 22050;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (id == 0) return false;
    SDL_CloseAudioDevice(id);
    return true;
}

bool try_driver(const char* name) {
    if (name) SDL_SetHint(SDL_HINT_AUDIODRIVER, name);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    if (device_opens()) return true;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
}

}  // namespace

bool desktop_install_sound() {
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    available = quietly([&] {
        // A driver the user named is the only one tried.
        if (chosen && *chosen) return try_driver(nullptr);
        for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
            const char* name = SDL_GetAudioDriver(i);
            // These two play nothing anyone hears.
            if (!name || !std::strcmp(name, "dummy") || !std::strcmp(name, "disk")) continue;
            if (try_driver(name)) return true;
        }
        return false;
    });
    if (available) {
        desktop_install_wave();
        stage.device = wave_backend();
    } else {
        stage.device = nullptr;
        std::fprintf(stderr, "marovane: no sound device was found; playing without sound\n");
    }
    wave_set_backend(&stage);
    return available;
}

void desktop_uninstall_sound() {
    wave_set_backend(nullptr);
    if (stage.device) desktop_uninstall_wave();
    stage.device = nullptr;
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool desktop_sound_available() { return available; }

void desktop_set_volume(int percent) { volume_percent.store(percent < 0 ? 0 : percent > 100 ? 100 : percent); }
