// The wave output of a run: each frame's samples become one buffer for the
// device. The device decides what to do with them in real time (the desktop
// one keeps its queue short and steady); this side only keeps the order and
// the count of buffers in flight.
#include "frontend/audio_out.h"

#include <cstdlib>
#include <cstring>

#include "frontend/settings.h"
#include "frontend/shell.h"
#include "sound/stream.h"

std::atomic<int> queued_buffers{0};
int audio_device_open;

namespace {

HWAVEOUT wave_device;
std::vector<int16_t>* recording_target;
std::atomic<uint64_t> not_sent{0};

// One take at a time; a frame makes 367 or 368 frames.
constexpr uint32_t take_frames = 2048;
int16_t taken[2 * take_frames];

constexpr const char* open_failed_text =
    "Failed to open waveform output device.\nMake sure you turned off Screen Taps Sound.\n"
    "(Use Control Panel to turn it off)";

void send(const int16_t* frames, uint32_t n) {
    const bool heard = sound_on.load(std::memory_order_relaxed) == 1;
    if (recording_target) {
        if (heard) recording_target->insert(recording_target->end(), frames, frames + n * 2);
        else recording_target->resize(recording_target->size() + n * 2, 0);
    }
    if (!audio_device_open) return;
    if (heard && queued_buffers.load() < max_queued_buffers &&
        audio_submit(frames, n * 4) == static_cast<int>(MMSYSERR_NOERROR))
        return;
    not_sent.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace

void audio_play(const int16_t* frames, uint32_t count) {
    if (count) send(frames, count);
}

void audio_frame() {
    for (;;) {
        const uint32_t n = sound_take(taken, take_frames);
        if (n) send(taken, n);
        if (n < take_frames) return;
    }
}

void audio_record_into(std::vector<int16_t>* recording) { recording_target = recording; }

uint64_t audio_frames_not_sent() { return not_sent.load(std::memory_order_relaxed); }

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
    // The device plays the stream's own format.
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = output_rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 4 * output_rate;
    format.cbSize = 0;
    MMRESULT result = waveOutOpen(&wave_device, WAVE_MAPPER, &format,
                                  reinterpret_cast<uintptr_t>(&audio_done), 0, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        // No driver at all is what a machine without sound answers; its
        // front end has said so already, and the run goes on silent.
        if (result != MMSYSERR_NODRIVER) message_box(open_failed_text, "Error!", MB_ICONEXCLAMATION);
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
