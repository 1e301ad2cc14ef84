#include "machine/machine.h"
#include "tests/fuzz/fuzz_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/headless/session.h"
#include "video/present.h"

namespace {

std::string scratch;

void remove_scratch_folder()
{
    unlink((scratch + "/card.pce").c_str());
    unlink((scratch + "/backup.dat").c_str());
    rmdir(scratch.c_str());
}

// One scratch folder per process: -fork and -jobs run several at once.
const std::string& scratch_folder()
{
    static const std::string folder = [] {
        // The fuzz script names a folder it removes afterwards: jobs that end
        // without running exit handlers leave theirs behind.
        const char* chosen = std::getenv("MAROVANE_FUZZ_SCRATCH");
        const char* base = chosen && *chosen ? chosen : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/marovane-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        scratch = pattern;
        std::atexit(remove_scratch_folder);
        return pattern;
    }();
    return folder;
}

// The handler acknowledges the display controller (status read) and the
// timer (write to 0x1403) and returns, so that interrupts do not pile up.
constexpr uint8_t handler[] = {
    0x48,              // pha
    0xAD, 0x00, 0x00,  // lda $0000
    0x8D, 0x03, 0x14,  // sta $1403
    0x68,              // pla
    0x40,              // rti
};

}  // namespace

std::vector<uint8_t> program_card(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bank(0x2000, 0);
    if (size > program_room)
        size = program_room;
    std::copy(data, data + size, bank.begin());
    // jmp to itself, where there is room for it
    if (size + 3 <= program_room) {
        uint16_t here = uint16_t(0xE000 + size);
        bank[size] = 0x4C;
        bank[size + 1] = uint8_t(here);
        bank[size + 2] = uint8_t(here >> 8);
    }
    std::copy(std::begin(handler), std::end(handler), bank.begin() + handler_offset);
    uint16_t handler_address = uint16_t(0xE000 + handler_offset);
    for (size_t v = 0x1FF6; v < 0x1FFE; v += 2) {
        bank[v] = uint8_t(handler_address);
        bank[v + 1] = uint8_t(handler_address >> 8);
    }
    bank[0x1FFE] = 0x00;   // reset at 0xE000
    bank[0x1FFF] = 0xE0;
    return bank;
}

int fuzz_run_card(const uint8_t* data, size_t size, int landscape)
{
    const std::string& folder = scratch_folder();
    std::string card = folder + "/card.pce";
    std::FILE* file = std::fopen(card.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    unlink((folder + "/backup.dat").c_str());

    HeadlessOptions options;
    options.frames = fuzz_frames;
    options.frame_skip = 1;
    options.landscape = landscape;
    options.sound = 1;
    options.data_dir = folder;
    options.presses = {{0, 0x00}, {1, uint8_t(size >> 1)}};
    return headless_run(card, options).frames_run;
}
