// The sample stream. Each channel renders lazily into its own buffer: up to
// the current time just before one of its registers changes, and to the end
// of a fixed block every 765 scanlines, when the six blocks are mixed. The
// device gets copies of the last mixed block, one per catch-up that made
// samples and, once the stream has started, one per flush, at most six in
// flight.
#include "sound/stream.h"

#include <cstdlib>
#include <cstring>

#include "cpu/cpu.h"
#include "machine/settings.h"
#include "platform/shell.h"
#include "sound/synth.h"

uint32_t sample_rate = 22050;
uint32_t bits_per_sample = 16;
uint32_t channel_count = 2;
// The format in effect starts as configured, so that flushes before the
// first audio_open (the device is never opened in some runs) render at it.
uint32_t output_rate = 22050;
uint32_t output_channels = 2;
uint32_t output_bits = 16;
std::atomic<int> queued_buffers{0};
int audio_device_open;

int16_t channel_buffer[6][17640];
uint32_t frames_written[6];
uint32_t block_mark;
int16_t mix_slots[6][8820];
int flush_line_count;

namespace {

HWAVEOUT wave_device;
// Set by the first catch-up of a run that made samples: from then on every
// flush also feeds the device when there is room, so that a tone the game
// set once and left alone keeps sounding after its last register write.
bool stream_started;

constexpr const char* open_failed_text =
    "Failed to open waveform output device.\nMake sure you turned off Screen Taps Sound.\n"
    "(Use Control Panel to turn it off)";

}  // namespace

void reset_sound_stream() {
    std::memset(channel_buffer, 0, sizeof channel_buffer);
    std::memset(frames_written, 0, sizeof frames_written);
    block_mark = 0;
    std::memset(mix_slots, 0, sizeof mix_slots);
    flush_line_count = 0;
    stream_started = false;
}

void catch_up_channel(int ch) {
    if (!audio_device_open) return;
    const uint32_t now = cpu_regs.total_cycles;
    // A new run restarts total_cycles at 0.
    if (static_cast<int32_t>(now - block_mark) < 0) block_mark = now;

    const uint32_t rate = output_rate;
    uint32_t target = ((now - block_mark) >> 1) * (rate / 25) / (sound_clock / 50);
    if (target > rate * 200 / 1000) target = (rate * 600 / 4) / 1000;
    if (target <= frames_written[ch]) return;

    const uint32_t c = output_channels;
    synthesize_channel(channel_buffer[ch] + frames_written[ch] * c, ch,
                       static_cast<int>((target - frames_written[ch]) * c));
    frames_written[ch] = target;
    stream_started = true;

    if (queued_buffers.load() < max_queued_buffers) audio_submit(mix_slots[0], submit_bytes);
}

void finish_block(int16_t* dst, int ch, int count) {
    const uint32_t c = output_channels;
    const uint32_t block = static_cast<uint32_t>(count) / c;
    const uint32_t w = frames_written[ch];
    if (w < block) synthesize_channel(channel_buffer[ch] + w * c, ch, static_cast<int>((block - w) * c));
    block_mark = cpu_regs.total_cycles;
    std::memcpy(dst, channel_buffer[ch], static_cast<size_t>(count) * sizeof(int16_t));
    if (w < block) {
        frames_written[ch] = 0;
        return;
    }
    const uint32_t rate = output_rate;
    const uint32_t keep = w < rate * 200 / 1052 ? w - block : (rate * 200 / 4) / 1000;
    std::memmove(channel_buffer[ch], channel_buffer[ch] + block * c, keep * c * sizeof(int16_t));
    frames_written[ch] = keep;
}

void sound_flush() {
    if (++flush_line_count < flush_lines) return;
    flush_line_count = 0;
    for (int ch = 0; ch < 6; ++ch) finish_block(mix_slots[ch], ch, block_values);
    for (int s = 1; s < 6; ++s) mix_add(mix_slots[0], mix_slots[s], block_values);
    if (audio_device_open && stream_started && queued_buffers.load() < max_queued_buffers)
        audio_submit(mix_slots[0], submit_bytes);
}

// Saturates: loud passages clip instead of flipping sign.
void mix_add(int16_t* dst, const int16_t* src, int count) {
    for (int i = 0; i < count; ++i) {
        int sum = dst[i] + src[i];
        dst[i] = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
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
    output_rate = sample_rate;
    output_bits = bits_per_sample;
    output_channels = channel_count;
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
    stream_started = false;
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
