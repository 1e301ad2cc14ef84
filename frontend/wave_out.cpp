// The wave output stand-in: the queue of written buffers, their flags and the
// completion routine. Buffers are handed back in the order written, by the
// backend's thread as they finish playing, or by waveOutReset.
#include "frontend/wave_out.h"

#include <condition_variable>
#include <mutex>

#include "frontend/wave_headless.h"

struct WaveOutDevice {
    WaveOutProc callback = nullptr;
    uintptr_t instance = 0;
    WAVEFORMATEX format{};
    WaveBackend* backend = nullptr;
    // The queue and the count of completion routines running, shared with
    // the backend's thread.
    std::mutex lock;
    std::condition_variable idle;
    WAVEHDR* head = nullptr;
    WAVEHDR* tail = nullptr;
    int delivering = 0;
};

namespace {

std::mutex device_lock;                 // guards open_device and installed
WaveOutDevice* open_device = nullptr;
WaveBackend* installed = nullptr;

constexpr uint32_t callback_type_mask = 0x00070000;

bool format_supported(const WAVEFORMATEX* f) {
    if (f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels != 1 && f->nChannels != 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec == 0) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    return f->nAvgBytesPerSec == f->nBlockAlign * f->nSamplesPerSec;
}

// Takes header off the queue if it is there; returns whether it was.
bool unlink(WaveOutDevice* d, WAVEHDR* header) {
    WAVEHDR* previous = nullptr;
    for (WAVEHDR* h = d->head; h; previous = h, h = h->lpNext) {
        if (h != header) continue;
        if (previous) previous->lpNext = h->lpNext; else d->head = h->lpNext;
        if (d->tail == h) d->tail = previous;
        h->lpNext = nullptr;
        return true;
    }
    return false;
}

// Marks header done and runs the completion routine on the calling thread.
// Entered with d->lock held and delivering already counted; leaves unlocked.
void deliver(WaveOutDevice* d, WAVEHDR* header, std::unique_lock<std::mutex>& held) {
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    held.unlock();
    if (d->callback) d->callback(d, WOM_DONE, d->instance, reinterpret_cast<uintptr_t>(header), 0);
    held.lock();
    if (--d->delivering == 0) d->idle.notify_all();
    held.unlock();
}

bool valid(HWAVEOUT device) {
    std::lock_guard<std::mutex> guard(device_lock);
    return device && device == open_device;
}

}  // namespace

void wave_set_backend(WaveBackend* backend) {
    std::lock_guard<std::mutex> guard(device_lock);
    installed = backend;
}

WaveBackend* wave_backend() {
    std::lock_guard<std::mutex> guard(device_lock);
    return installed ? installed : headless_wave_backend();
}

MMRESULT waveOutOpen(HWAVEOUT* device, unsigned device_id, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags) {
    if (!device || !format) return MMSYSERR_INVALPARAM;
    if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
    uint32_t type = flags & callback_type_mask;
    if (type != CALLBACK_FUNCTION && type != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
    if (!format_supported(format)) return WAVERR_BADFORMAT;

    WaveBackend* backend = wave_backend();
    std::unique_lock<std::mutex> guard(device_lock);
    if (open_device) return MMSYSERR_ALLOCATED;
    MMRESULT result = backend->open(*format);
    if (result != MMSYSERR_NOERROR) return result;
    auto* d = new WaveOutDevice;
    d->callback = type == CALLBACK_FUNCTION ? reinterpret_cast<WaveOutProc>(callback) : nullptr;
    d->instance = instance;
    d->format = *format;
    d->backend = backend;
    open_device = d;
    guard.unlock();
    *device = d;
    if (d->callback) d->callback(d, WOM_OPEN, d->instance, 0, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned header_size) {
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (!header || header_size < sizeof(WAVEHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(device->lock);
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, unsigned header_size) {
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (!header || header_size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    {
        std::lock_guard<std::mutex> guard(device->lock);
        if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        header->lpNext = nullptr;
        if (device->tail) device->tail->lpNext = header; else device->head = header;
        device->tail = header;
    }
    device->backend->write(header);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned header_size) {
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    if (!header || header_size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(device->lock);
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

void wave_buffer_played(WAVEHDR* header) {
    WaveOutDevice* d;
    {
        std::lock_guard<std::mutex> guard(device_lock);
        d = open_device;
    }
    if (!d || !header) return;
    std::unique_lock<std::mutex> held(d->lock);
    // A buffer already handed back by a reset is not reported twice.
    if (!unlink(d, header)) return;
    ++d->delivering;
    deliver(d, header, held);
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    device->backend->reset();
    // What the backend had not played yet comes back here, on the caller's
    // thread, in the order it was written.
    std::unique_lock<std::mutex> held(device->lock);
    while (WAVEHDR* h = device->head) {
        unlink(device, h);
        ++device->delivering;
        deliver(device, h, held);
        held.lock();
    }
    // A completion routine the backend started before the reset may still run.
    device->idle.wait(held, [device] { return device->delivering == 0; });
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
    if (!valid(device)) return MMSYSERR_INVALHANDLE;
    {
        std::unique_lock<std::mutex> held(device->lock);
        if (device->head) return WAVERR_STILLPLAYING;
        device->idle.wait(held, [device] { return device->delivering == 0; });
    }
    device->backend->close();
    if (device->callback) device->callback(device, WOM_CLOSE, device->instance, 0, 0);
    {
        std::lock_guard<std::mutex> guard(device_lock);
        open_device = nullptr;
    }
    delete device;
    return MMSYSERR_NOERROR;
}
