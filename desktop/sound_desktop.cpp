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
#include <vector>

#include "desktop/internal.h"

namespace {

std::atomic<int> volume_percent{100};
bool available = false;
bool device_open = false;   // emulation thread only
std::vector<int16_t> scaled;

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
    want.freq = 48000;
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
    if (!available) std::fprintf(stderr, "marovane: no sound device was found; playing without sound\n");
    return available;
}

void desktop_uninstall_sound() {
    desktop_audio_close();
    available = false;
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool desktop_audio_open(int rate, std::string* error) {
    if (!available) {
        if (error) *error = "no sound device was found";
        return false;
    }
    std::string why;
    device_open = desktop_wave_open(rate, &why);
    if (!device_open && error) *error = why;
    return device_open;
}

int desktop_output_percent(int sound) {
    return sound ? volume_percent.load(std::memory_order_relaxed) : 0;
}

void scale_samples(const int16_t* in, size_t count, int percent, int16_t* out) {
    for (size_t i = 0; i < count; ++i) out[i] = int16_t(in[i] * percent / 100);
}

void desktop_audio_play(const int16_t* frames, uint32_t count, int sound) {
    if (!device_open) return;
    // The stream's own samples stay as they are: the run-ahead and the
    // recording read them too.
    const int percent = desktop_output_percent(sound);
    if (percent < 100) {
        scaled.resize(size_t(count) * 2);
        scale_samples(frames, scaled.size(), percent, scaled.data());
        frames = scaled.data();
    }
    desktop_wave_play(frames, count);
}

void desktop_audio_close() {
    if (device_open) desktop_wave_close();
    device_open = false;
}

bool desktop_sound_available() { return available; }

void desktop_set_volume(int percent) { volume_percent.store(percent < 0 ? 0 : percent > 100 ? 100 : percent); }
