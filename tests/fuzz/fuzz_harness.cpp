/*
 * Runs fuzz input through the emulator as a card image or as a saved state, and builds small cards
 * around raw program bytes. A card goes through a scratch file into a headless session, and the
 * number of frames run comes back. A state is loaded into a new machine holding the card it names,
 * then run, saved, loaded and saved again; a broken rule comes back as text, and an empty string
 * means none was broken. The scratch folder and the list of cards are made at first use and shared
 * by later inputs.
 */
#include "machine/machine.h"
#include "tests/fuzz/fuzz_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

#include "cpu/memory.h"
#include "machine/digest.h"
#include "machine/state.h"
#include "headless/session.h"
#include "video/present.h"

namespace {

std::string scratch;

// rmdir takes only an empty folder, so the two files go first. A file that was never made does no
// harm.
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
        // A name that is set but empty counts as not set. Next comes /dev/shm, which is held in
        // memory on Linux, if it can be written, and /tmp otherwise.
        const char* base = chosen && *chosen ? chosen : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/marovane-fuzz-XXXXXX";
        // mkdtemp writes the real name over the X's, so the string must be writable and holds the
        // folder's path afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        // The exit handler needs this copy: the static folder string finishes its initialisation
        // after the handler is registered, so it is destroyed before the handler runs.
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

// Builds one 8 KB bank that runs at 0xE000: the input, a jump to itself, the interrupt handler,
// and the vectors at the end. Input beyond program_room is dropped, not refused.
std::vector<uint8_t> program_card(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bank(0x2000, 0);
    if (size > program_room)
        size = program_room;
    std::copy(data, data + size, bank.begin());
    // jmp to itself, where there is room for it
    if (size + 3 <= program_room) {
        // Stops a program that runs off its end from going on into the filler. With 0x10 bytes of
        // input the jump is 4C 10 E0, low byte first, at 0xE010.
        uint16_t here = uint16_t(0xE000 + size);
        bank[size] = 0x4C;
        bank[size + 1] = uint8_t(here);
        bank[size + 2] = uint8_t(here >> 8);
    }
    std::copy(std::begin(handler), std::end(handler), bank.begin() + handler_offset);
    uint16_t handler_address = uint16_t(0xE000 + handler_offset);
    // Four vectors, at 0x1FF6, 0x1FF8, 0x1FFA and 0x1FFC, point to the handler. The reset vector
    // after them is set apart.
    for (size_t v = 0x1FF6; v < 0x1FFE; v += 2) {
        bank[v] = uint8_t(handler_address);
        bank[v + 1] = uint8_t(handler_address >> 8);
    }
    bank[0x1FFE] = 0x00;   // reset at 0xE000
    bank[0x1FFF] = 0xE0;
    return bank;
}

// Returns -1 for a card refused with a reason, otherwise the number of frames run. A scratch file
// that cannot be written aborts, since that says nothing about the input.
int fuzz_run_card(const uint8_t* data, size_t size, int landscape)
{
    const std::string& folder = scratch_folder();
    std::string card = folder + "/card.pce";
    std::FILE* file = std::fopen(card.c_str(), "wb");
    if (!file)
        std::abort();
    // An empty input may come with a null pointer, so fwrite is not called for it.
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    // Backup RAM saved by an earlier input would otherwise make this run depend on it.
    unlink((folder + "/backup.dat").c_str());

    HeadlessOptions options;
    options.frames = fuzz_frames;
    options.frame_skip = 1;
    options.landscape = landscape;
    options.sound = 1;
    options.data_dir = folder;
    // The second press comes from bits 1 to 8 of the size, so a size of 0x43 gives 0x21. Bit 0 is
    // left out because the card fuzzer picks the orientation with it.
    options.presses = {{0, 0x00}, {1, uint8_t(size >> 1)}};
    const HeadlessResult result = headless_run(card, options);
    if (!result.started && !result.card_error.empty())
        return -1;
    return result.frames_run;
}

namespace {

struct OurCard {
    std::string name;
    std::vector<uint8_t> image;
    Sha1 digest;
};

// Our cards, read once: the state target runs whichever a state names.
const std::vector<OurCard>& our_cards()
{
    static const std::vector<OurCard> cards = [] {
        std::vector<OurCard> found;
        auto machine = std::make_unique<Machine>();
        std::error_code error;
        // With an error code, a folder that cannot be opened gives an empty list instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(MAROVANE_CARDS, error)) {
            if (entry.path().extension() != ".pce")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            OurCard card{entry.path().filename().string(), {std::istreambuf_iterator<char>(in), {}}, {}};
            // Loading is how the digest is found; a card that does not load is left out of the
            // list.
            if (load_card(*machine, card.image.data(), card.image.size(), card.name.c_str()) != 0)
                continue;
            card.digest = machine->card.sha1;
            found.push_back(std::move(card));
        }
        // A directory is listed in no fixed order. Sorting keeps the first card, the one used when
        // a state names none, the same from run to run.
        std::sort(found.begin(), found.end(), [](const OurCard& a, const OurCard& b) { return a.name < b.name; });
        return found;
    }();
    return cards;
}

// Eight pad values, five frames each, repeat after 40 frames: frame 12 gives entry 2, 0x20.
FrameInput pad_at(int frame)
{
    static const uint8_t pads[] = {0x00, 0x01, 0x20, 0x21, 0x40, 0x02, 0x80, 0x10};
    FrameInput in;
    in.pad = pads[(frame / 5) % 8];
    return in;
}

// The machine, its tables included, as it stood before a load.
struct Snapshot {
    // Holds raw bytes for comparison and is never used as a Machine. Pointers inside are compared
    // as addresses, so a snapshot is good for the very object it was taken from.
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[sizeof(Machine)]};
    void take(const Machine& machine) { std::memcpy(bytes.get(), &machine, sizeof machine); }
    bool same(const Machine& machine) const { return std::memcmp(bytes.get(), &machine, sizeof machine) == 0; }
};

}  // namespace

size_t fuzz_state_cards() { return our_cards().size(); }

// The last four bytes hold the CRC-32 of what comes before them, low byte first: 0x11223344 is
// stored as 44 33 22 11. Data too short to hold one is left alone.
void fix_state_checksum(uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    const uint32_t crc = crc32(data, size - 4);
    for (int i = 0; i < 4; ++i)
        data[size - 4 + i] = uint8_t(crc >> (8 * i));
}

std::string fuzz_state(const uint8_t* data, size_t size)
{
    const std::vector<OurCard>& cards = our_cards();
    if (cards.empty())
        return "no cards in " MAROVANE_CARDS;
    const OurCard* card = &cards.front();
    // The digest is 20 bytes at offset 12, so 32 bytes must be there before it is read. A state
    // that names no known card is tried on the first one.
    for (const OurCard& c : cards)
        if (size >= 32 && std::equal(c.digest.begin(), c.digest.end(), data + 12))
            card = &c;
    // A machine of its own for every input: nothing one leaves behind
    // reaches the next.
    auto owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    if (load_card(machine, card->image.data(), card->image.size(), card->name.c_str()) != 0)
        return card->name + " does not load";
    // Gives the machine a history of its own, so that a refused load which wrote something has
    // something to disturb.
    for (int f = 0; f < state_lead_frames; ++f)
        run_frame(machine, pad_at(f));

    // A byte the checksum repair overwrites picks how the backup RAM is taken.
    const BackupRamOnLoad backup =
        size && data[size - 1] & 1 ? BackupRamOnLoad::keep_live : BackupRamOnLoad::from_state;
    // The buffer is kept between inputs, and take fills it whole each time.
    static Snapshot before;
    before.take(machine);
    std::string error;
    int loaded = load_state(machine, data, size, backup, &error);
    if (loaded != 0 && !before.same(machine))
        return "refused (" + error + ") but changed the machine";
    // Changed bytes seldom keep a matching checksum. A second try with the right one lets the
    // input reach the checks behind it.
    if (loaded != 0 && size >= 4) {
        std::vector<uint8_t> repaired(data, data + size);
        fix_state_checksum(repaired.data(), size);
        // If the checksum was right already, the second load would just repeat the first.
        if (!std::equal(repaired.end() - 4, repaired.end(), data + size - 4)) {
            loaded = load_state(machine, repaired.data(), size, backup, &error);
            if (loaded != 0 && !before.same(machine))
                return "refused with its checksum repaired (" + error + ") but changed the machine";
        }
    }
    // A refusal that left the machine alone is a good result.
    if (loaded != 0)
        return "";

    // The pads go on from the frame where the lead stopped.
    for (int f = 0; f < fuzz_frames; ++f)
        run_frame(machine, pad_at(state_lead_frames + f));
    const std::vector<uint8_t> saved = save_state(machine);
    // Whatever state was accepted and run, the machine must be able to load what it saves itself,
    // and a second save must give the same bytes.
    if (load_state(machine, saved.data(), saved.size(), BackupRamOnLoad::from_state, &error) != 0)
        return "the state saved after the run does not load: " + error;
    if (save_state(machine) != saved)
        return "the state saved after the run loads into a different machine";
    return "";
}
