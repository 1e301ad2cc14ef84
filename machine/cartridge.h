// The card image, the memories of one run and the 256-entry bank table.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "machine/digest.h"

constexpr uint32_t bank_size = 8192;

struct Machine;

// The I/O page's block: 0xFF throughout, so that code fetched from it reads
// 0xFF; the page table recognises the I/O page by this block's address. Never
// written: its page has no write block, and its writes go to the devices.
struct IoMarker {
    uint8_t bytes[bank_size];
    constexpr IoMarker() : bytes() {
        for (uint8_t& b : bytes) b = 0xFF;
    }
};
inline constexpr IoMarker io_marker{};
inline uint8_t* const io_marker_bank = const_cast<uint8_t*>(io_marker.bytes);

// The card: its image and what the bank table makes of it. Taken at every
// load, never part of a saved state.
struct Card {
    std::unique_ptr<uint8_t[]> image;  // null while no card is in
    uint32_t bank_count = 0;
    bool has_card_ram = false;
    Sha1 sha1 = {};                    // of the image as the file holds it, before any reversal
    bool bits_reversed = false;        // the file's bytes were bit-reversed as it was loaded
    // The backup file exists but could not be read: saving over it would
    // replace saved games we never saw, so the close leaves it alone.
    bool backup_unreadable = false;
};

// Where each bank number and each logical page lead, derived from the card,
// the mapper and the mapping registers.
struct MemoryMap {
    uint8_t* bank_table[256] = {};
    // Set for the banks that show card ROM: writes there change nothing.
    bool bank_read_only[256] = {};
    // One 8 KB block per logical page; the byte at address A is
    // page_table[A >> 13][A & 0x1FFF]. Plain block pointers plus a mask
    // rather than pointers pre-offset by page x 8192, which would point
    // outside their blocks. A page whose block is io_marker_bank is the I/O
    // page, recognised by identity.
    uint8_t* page_table[8] = {};
    // Where each page's writes go: its block, or null where a write is more
    // than a store: the I/O page, and card ROM, which ignores them (a write
    // there may still select a block of a large card). One test then passes
    // every plain write. page_bank is the bank each page shows.
    uint8_t* page_write_table[8] = {};
    uint8_t page_bank[8] = {};
    // Banks 0xFC-0xFE have no memory on the console; they get this block,
    // refilled with 0xFF at every open, so reads see 0xFF and writes land
    // here harmlessly. Between runs every card bank entry points here too.
    uint8_t unassigned_bank[bank_size];
    // Shown by a page whose bank has no memory behind it, so that no page
    // is ever null; refilled on every such mapping since writes may land in it.
    uint8_t unmapped_block[bank_size];
    // An instruction in the last bytes of a page, or over the top of memory,
    // is read from here, copied at its own addresses from what the page
    // table shows when the loop reaches it.
    uint8_t edge_code[0x10000 + 8];
};

// The memories a game writes, part of the machine state.
struct Memory {
    uint8_t work_ram[8192];
    uint8_t extra_ram[3 * 8192];
    uint8_t card_ram[4 * 8192];
};

// Cards larger than 1 MiB: the 512 KiB block shown at banks 0x40-0x7F
// (block 1 after reset, the first block staying at 0x00-0x3F).
struct Mapper {
    uint32_t card_block = 1;
};

// The battery-backed RAM, bank 0xF7. Kept apart from the rest of the state:
// a reset or a new power-on leaves it as the backup file gave it.
struct BackupRam {
    uint8_t backup_ram[bank_size];
};

// The order of a card's data lines. Cards made for the TurboGrafx-16 have
// them the other way round, so an image read from one in a PC Engine's
// wiring holds every byte bit-reversed.
enum class CardBits : uint8_t { automatic, normal, reversed };

// Why bytes are not a card image, or nullptr when they are one: the image
// is whole 8 KB banks after an optional header of less than a bank.
const char* card_image_fault(size_t size);
// Whether an image (header removed) reads sensibly only with every byte
// bit-reversed. The processor starts in bank 0 at page 7, so the reset
// vector at the end of bank 0 must point into 0xE000-0xFFFF; the other four
// vectors usually do too, and reset code nearly always begins by masking
// interrupts, choosing the clock or clearing decimal mode. The reversed
// reading must score higher on these than the image as it is.
bool card_looks_reversed(const uint8_t* image, size_t size);
// Takes a copy of a card image already in memory (a file's bytes, header
// included), bit-reversed when `bits` says so or, left automatic, when
// card_looks_reversed finds it is. name only decides the card RAM rule
// ("populous.pce").
int read_rom_memory(Machine& m, const uint8_t* data, size_t size, const char* name, std::string* error = nullptr,
                    CardBits bits = CardBits::automatic);
// Points the bank table at the card image and the machine's memories.
void build_bank_table(Machine& m);
// A processor write to card ROM: bank and offset within it. Only the
// large-card block select acts on it.
void card_rom_write(Machine& m, uint8_t bank, uint32_t offset);
// Shows block `block` (modulo the image's blocks) at banks 0x40-0x7F of a
// large card and remaps the pages that show them; nothing for other cards.
void select_card_block(Machine& m, uint32_t block);

// Releases every per-run memory and points their banks at a block of our own.
void release_run_memories(Machine& m);
// Points bank numbers 0x00-0xF6 at a block of 0xFF of our own (used while
// no card image is in memory).
void point_card_banks_away(Machine& m);
