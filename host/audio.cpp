// The wave output device of a run: opened by the emulation thread, fed
// with the blocks each frame offers, at most six in flight.
#include "host/audio.h"

#include <cstdlib>
#include <cstring>

#include "machine/settings.h"
#include "platform/shell.h"

uint32_t sample_rate = 22050;
uint32_t bits_per_sample = 16;
uint32_t channel_count = 2;
std::atomic<int> queued_buffers{0};
int audio_device_open;

namespace {

HWAVEOUT wave_device;

constexpr const char* open_failed_text =
    "Failed to open waveform output device.\nMake sure you turned off Screen Taps Sound.\n"
    "(Use Control Panel to turn it off)";

}  // namespace

void play_sound(const SoundOutput& sound) {
    if (!audio_device_open) return;
    for (int e = 0; e < sound.event_count; ++e) {
        const SoundEvent& event = sound.events[e];
        if (event.key_sample) continue;
        for (int n = 0; n < event.count && queued_buffers.load() < max_queued_buffers; ++n)
            audio_submit(sound.blocks[event.block], submit_bytes);
    }
}

int audio_submit(const void* src, uint32_t length) {
    if (sound_on.load(std::memory_order_relaxed) == 0) return 0;
    // The header is followed by the data in one block; on a 64-bit host the
    // header is larger than the handheld's 32 bytes.
    auto* block = static_cast<char*>(std::malloc(sizeof(WAVEHDR) + length));
    if (!block) return MMSYSERR_NOMEM;
    auto* header = reinterpret_cast<WAVEHDR*>(block);
    std::memset(header, 0, sizeof(WAVEHDR));
    std::memcpy(block + sizeof(WAVEHDR), src, length);
    header->lpData = block + sizeof(WAVEHDR);
    header->dwBufferLength = length;
    header->dwUser = reinterpret_cast<uintptr_t>(block);

    // Counted before the write: the device may hand it back at once.
    queued_buffers.fetch_add(1);
    waveOutPrepareHeader(wave_device, header, sizeof(WAVEHDR));
    MMRESULT result = waveOutWrite(wave_device, header, sizeof(WAVEHDR));
    if (result != MMSYSERR_NOERROR) {
        // Never reached the device: it will not come back through audio_done.
        waveOutUnprepareHeader(wave_device, header, sizeof(WAVEHDR));
        std::free(block);
        queued_buffers.fetch_sub(1);
    }
    return static_cast<int>(result);
}

void audio_done(HWAVEOUT device, unsigned message, uintptr_t, uintptr_t param1, uintptr_t) {
    if (message != WOM_DONE) return;
    auto* header = reinterpret_cast<WAVEHDR*>(param1);
    waveOutUnprepareHeader(device, header, sizeof(WAVEHDR));
    std::free(reinterpret_cast<void*>(header->dwUser));
    queued_buffers.fetch_sub(1);
}

int audio_open() {
    const uint32_t output_rate = sample_rate;
    const uint32_t output_bits = bits_per_sample;
    const uint32_t output_channels = channel_count;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(output_channels);
    format.nSamplesPerSec = output_rate;
    format.wBitsPerSample = static_cast<uint16_t>(output_bits);
    format.nBlockAlign = static_cast<uint16_t>(output_channels * output_bits / 8);
    format.nAvgBytesPerSec = output_channels * output_bits * output_rate / 8;
    format.cbSize = 0;
    MMRESULT result = waveOutOpen(&wave_device, WAVE_MAPPER, &format,
                                  reinterpret_cast<uintptr_t>(&audio_done), 0, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        message_box(open_failed_text, "Error!", MB_ICONEXCLAMATION);
        return 0;
    }
    audio_device_open = 1;
    return 1;
}

void audio_close() {
    if (audio_device_open != 1) return;
    if (wave_device) {
        waveOutReset(wave_device);
        waveOutClose(wave_device);
        wave_device = nullptr;
    }
    audio_device_open = 0;
}
