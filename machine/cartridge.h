// The card image, the memories of one run and the 256-entry bank table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/digest.h"

constexpr uint32_t bank_size = 8192;

extern uint8_t* bank_table[256];
// Set for the banks that show card ROM: writes there change nothing.
extern bool bank_read_only[256];


// The card: its image and what the bank table makes of it. Rebuilt from the
// card at every open, never part of a saved state.
extern uint8_t* card_image;
extern uint32_t bank_count;
extern bool has_card_ram;
extern Sha1 card_sha1;                        // of the image as loaded
extern uint8_t io_marker_bank[bank_size];   // 0xFF throughout, bank 0xFF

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

int read_rom_image(const char* card_path);
// Takes a copy of a card image already in memory (a file's bytes, header
// included). name only decides the card RAM rule ("populous.pce").
int read_rom_memory(const uint8_t* data, size_t size, const char* name);
// Points the bank table at the card image and the machine's memories.
void build_bank_table();
// A processor write to card ROM: bank and offset within it. Only the
// large-card block select acts on it.
void card_rom_write(uint8_t bank, uint32_t offset);
// Shows block `block` (modulo the image's blocks) at banks 0x40-0x7F of a
// large card and remaps the pages that show them; nothing for other cards.
void select_card_block(uint32_t block);
int open_cartridge(const char* card_path, const char* backup_path);

// Releases every per-run memory and points their banks at a block of our own.
void release_run_memories();
// Points bank numbers 0x00-0xF6 at a block of 0xFF of our own (used while
// no card image is in memory).
void point_card_banks_away();
