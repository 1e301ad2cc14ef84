// The card image, the memories of one run and the 256-entry bank table.
#pragma once
#include <cstdint>

constexpr uint32_t bank_size = 8192;

extern uint8_t* bank_table[256];
// Set for the banks that show card ROM: writes there change nothing.
extern bool bank_read_only[256];

// Cards larger than 1 MiB: the 512 KiB block shown at banks 0x40-0x7F
// (block 1 after reset, the first block staying at 0x00-0x3F).
extern uint32_t card_block;

// Per-run memories, allocated by open_cartridge and released by close_cartridge.
extern uint8_t* card_image;
extern uint32_t bank_count;
extern bool has_card_ram;
extern uint8_t* backup_ram;       // 8,192 bytes, bank 0xF7
extern uint16_t* vram;            // 65,536 words
extern uint32_t* tile_cache;      // 4,096 tiles x 8 packed rows
extern uint32_t* pattern_cache;   // 1,024 patterns x 32 packed half rows
extern uint8_t* io_marker_bank;   // 8,192 bytes of 0xFF, bank 0xFF
extern uint8_t* tile_dirty;       // 4,096 flags
extern uint8_t* pattern_dirty;    // 1,024 flags

// Static memories, alive for the whole program.
extern uint8_t work_ram[8192];
extern uint8_t extra_ram[3 * 8192];
extern uint8_t card_ram[4 * 8192];

int read_rom_image(const char* card_path);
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
