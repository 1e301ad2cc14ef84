// Our stand-in for the handheld's wave output device: PCM buffers are queued,
// played in the order written, and each is handed back through the caller's
// completion routine (WOM_DONE) on a thread of the device's own once it has
// played. The sound itself comes out of a backend behind WaveBackend: the
// headless one (platform/headless/wave_headless.h) is in force until a front
// end installs its own.
#pragma once
#include <cstdint>

using MMRESULT = unsigned int;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr unsigned WAVE_MAPPER = 0xFFFFFFFFu;
constexpr uint32_t CALLBACK_NULL = 0x00000000;
constexpr uint32_t CALLBACK_FUNCTION = 0x00030000;

constexpr unsigned WOM_OPEN = 0x3BB;
constexpr unsigned WOM_CLOSE = 0x3BC;
constexpr unsigned WOM_DONE = 0x3BD;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

constexpr uint32_t WHDR_DONE = 0x01;
constexpr uint32_t WHDR_PREPARED = 0x02;
constexpr uint32_t WHDR_INQUEUE = 0x10;

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

// Laid out like the handheld's header, plus a link of our own. With 64-bit
// pointers it is not 32 bytes: callers size blocks with sizeof(WAVEHDR).
struct WAVEHDR {
    char* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uintptr_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    WAVEHDR* lpNext;      // the device's queue
    uintptr_t reserved;
};

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;

// Completion routine: (device, message, instance, param1, param2); for
// WOM_DONE param1 is the header.
using WaveOutProc = void (*)(HWAVEOUT, unsigned, uintptr_t, uintptr_t, uintptr_t);

// One device can be open at a time; a second open answers MMSYSERR_ALLOCATED.
// Only 8- or 16-bit PCM with one or two channels is accepted.
MMRESULT waveOutOpen(HWAVEOUT* device, unsigned device_id, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned header_size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, unsigned header_size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, unsigned header_size);
// Stops playing and hands every queued buffer back (WOM_DONE) before it returns.
MMRESULT waveOutReset(HWAVEOUT device);
// Fails with WAVERR_STILLPLAYING while buffers are queued, as the original did.
MMRESULT waveOutClose(HWAVEOUT device);

// The seam to the thing that makes the sound. The stand-in keeps the queue
// and the completion routine; a backend only plays. All calls come from the
// thread that uses the wave functions above.
class WaveBackend {
public:
    virtual ~WaveBackend() = default;
    // Prepares to play this format; nonzero refuses the open.
    virtual MMRESULT open(const WAVEFORMATEX& format) = 0;
    // Takes one queued buffer (lpData, dwBufferLength). Once its sound has
    // played, the backend calls wave_buffer_played(header) from a thread of
    // its own, buffers in the order they were written.
    virtual void write(WAVEHDR* header) = 0;
    // Stops at once and forgets every buffer it holds. When it returns no
    // wave_buffer_played call of its is running and none will be made until
    // the next write; the stand-in hands back the rest itself.
    virtual void reset() = 0;
    // Called with nothing queued; when it returns its thread makes no calls.
    virtual void close() = 0;
};

// Installs the backend used by the next waveOutOpen; nullptr brings back the
// headless one. The object must outlive its use.
void wave_set_backend(WaveBackend* backend);
WaveBackend* wave_backend();

// Called by a backend, on its own thread, when a buffer has played; runs the
// device's completion routine (WOM_DONE) on that thread.
void wave_buffer_played(WAVEHDR* header);
