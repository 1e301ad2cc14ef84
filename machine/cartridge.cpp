#include "machine/cartridge.h"

#include <cstring>
#include <new>

#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "machine/machine.h"

namespace {

// The header some copiers put before the image.
constexpr size_t copier_header = 512;

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

constexpr uint8_t reverse_bits(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

struct ReversedTable {
    uint8_t of[256];
    constexpr ReversedTable() : of() {
        for (int i = 0; i < 256; ++i) of[i] = reverse_bits(uint8_t(i));
    }
};
constexpr ReversedTable reversed_table{};

// How sensible bank 0's vectors look read one way: a point for each vector
// into page 7, two more when the reset code begins as reset code does;
// nothing at all when the reset vector points elsewhere.
int vector_score(const uint8_t* bank0, bool reversed) {
    auto at = [&](size_t offset) { return reversed ? reversed_table.of[bank0[offset]] : bank0[offset]; };
    auto vector = [&](size_t offset) { return uint16_t(at(offset) | at(offset + 1) << 8); };
    const uint16_t reset = vector(0x1FFE);
    if (reset < 0xE000) return 0;
    int score = 1;
    for (size_t offset = 0x1FF6; offset < 0x1FFE; offset += 2)
        if (vector(offset) >= 0xE000) ++score;
    const uint8_t first = at(reset - 0xE000);
    constexpr uint8_t sei = 0x78, csh = 0xD4, cld = 0xD8;
    if (first == sei || first == csh || first == cld) score += 2;
    return score;
}

// Takes over image (count banks); the digest is of the bytes as the file
// holds them.
void install_image(Machine& m, std::unique_ptr<uint8_t[]> image, size_t count, const char* name, bool reversed) {
    point_card_banks_away(m);
    m.card.image = std::move(image);
    m.card.bank_count = uint32_t(count);
    m.card.sha1 = sha1(m.card.image.get(), count * bank_size);
    m.card.bits_reversed = reversed;
    if (reversed)
        for (size_t i = 0; i < count * bank_size; ++i) m.card.image[i] = reversed_table.of[m.card.image[i]];
    m.card.has_card_ram = std::strstr(name, "populous.pce") != nullptr;
}

}  // namespace

const char* card_image_fault(size_t size) {
    const size_t header = size % bank_size;
    if (size < bank_size + header) return size == 0 ? "the file is empty" : "too short to be a card image";
    if (header != 0 && header != copier_header) return "not a multiple of 8 KB after the header";
    return nullptr;
}

void point_card_banks_away(Machine& m) {
    std::memset(m.map.unassigned_bank, 0xFF, bank_size);
    for (uint32_t i = 0; i <= 0xF6; ++i) {
        m.map.bank_table[i] = m.map.unassigned_bank;
        m.map.bank_read_only[i] = false;
    }
}

// The large-card mapper. A card of more than 1 MiB (128 banks) is seen in
// 512 KiB blocks of 64 banks: banks 0x00-0x3F always show block 0, banks
// 0x40-0x7F show the selected block. A write of any value to offset
// 0x1FF0 + n (n = 0-3) of any card bank 0x00-0x7F selects block n + 1;
// block 1 after reset. A block past the end of the image wraps modulo the
// image's blocks, and banks past the end of a last, partial block fold
// back onto the card like the mirrors of a short card.
namespace {

constexpr uint32_t block_banks = 64;
constexpr uint32_t large_card_banks = 128;

bool large_card(const Machine& m) { return m.card.image && m.card.bank_count > large_card_banks; }

}  // namespace

void select_card_block(Machine& m, uint32_t block) {
    if (!large_card(m)) return;
    const Card& card = m.card;
    const uint32_t blocks = (card.bank_count + block_banks - 1) / block_banks;
    m.mapper.card_block = block % blocks;
    for (uint32_t k = 0; k < block_banks; ++k) {
        if (card.has_card_ram && k < 4) continue;
        uint32_t c = m.mapper.card_block * block_banks + k;
        if (c >= card.bank_count) c %= card.bank_count;
        m.map.bank_table[0x40 + k] = card.image.get() + size_t(c) * bank_size;
    }
    for (int page = 0; page < 8; ++page)
        if (m.map.page_bank[page] >= 0x40 && m.map.page_bank[page] < 0x80)
            map_page(m, uint8_t(page), m.map.page_bank[page]);
}

void card_rom_write(Machine& m, uint8_t bank, uint32_t offset) {
    if (bank < 0x80 && offset >= 0x1FF0 && offset <= 0x1FF3) select_card_block(m, offset - 0x1FF0 + 1);
}

bool card_looks_reversed(const uint8_t* image, size_t size) {
    if (size < bank_size) return false;
    return vector_score(image, true) > vector_score(image, false);
}

int read_rom_memory(Machine& m, const uint8_t* data, size_t size, const char* name, std::string* error,
                    CardBits bits) {
    if (const char* fault = card_image_fault(data ? size : 0)) {
        fail(error, fault);
        return -1;
    }
    const size_t header = size % bank_size;
    const size_t image_bytes = size - header;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[image_bytes]);
    if (!image) {
        fail(error, "too large to hold in memory");
        return -1;
    }
    std::memcpy(image.get(), data + header, image_bytes);
    const bool reversed =
        bits == CardBits::reversed || (bits == CardBits::automatic && card_looks_reversed(image.get(), image_bytes));
    install_image(m, std::move(image), image_bytes / bank_size, name ? name : "", reversed);
    return 0;
}

// Between runs (and after a failed open) every per-run bank shows the
// unassigned block, so no entry is ever left pointing at released memory.
void release_run_memories(Machine& m) {
    point_card_banks_away(m);
    m.card.image.reset();
    m.card.bank_count = 0;
    m.card.sha1 = {};
    m.card.bits_reversed = false;
    m.map.bank_table[0xF7] = m.map.unassigned_bank;
    m.map.bank_table[0xFF] = m.map.unassigned_bank;
}

namespace {

uint32_t card_bank_for(uint32_t bank_count, uint32_t i, uint32_t mirror) {
    uint32_t c;
    if (bank_count == 48) {
        switch (i & 0x70) {
        case 0x20: case 0x40: case 0x60: c = (i - 0x20) & (mirror - 1); break;
        case 0x30: case 0x70: c = (i - 0x10) & (mirror - 1); break;
        default: c = i & (mirror - 1); break;
        }
    } else {
        c = i & (mirror - 1);
    }
    // Counts that are not a power of two leave holes above bank_count; they
    // fold back onto the card's own banks.
    if (bank_count == 0) return 0;
    return c < bank_count ? c : c % bank_count;
}

}  // namespace

void build_bank_table(Machine& m) {
    MemoryMap& map = m.map;
    const Card& card = m.card;
    std::memset(map.unassigned_bank, 0xFF, bank_size);
    if (!card.image) {
        point_card_banks_away(m);
    } else {
        uint32_t mirror = 1;
        while (mirror < card.bank_count) mirror *= 2;
        for (uint32_t i = 0; i <= 0xF6; ++i) {
            map.bank_table[i] = card.image.get() + size_t(card_bank_for(card.bank_count, i, mirror)) * bank_size;
            map.bank_read_only[i] = true;
        }
        select_card_block(m, m.mapper.card_block);
    }
    if (card.has_card_ram) {
        for (uint32_t k = 0; k < 4; ++k) {
            map.bank_table[0x40 + k] = m.memory.card_ram + k * bank_size;
            map.bank_read_only[0x40 + k] = false;
        }
    }
    map.bank_table[0xF7] = m.backup.backup_ram;
    map.bank_table[0xF8] = m.memory.work_ram;
    for (uint32_t k = 0; k < 3; ++k) map.bank_table[0xF9 + k] = m.memory.extra_ram + k * bank_size;
    for (uint32_t k = 0xFC; k <= 0xFE; ++k) map.bank_table[k] = map.unassigned_bank;
    map.bank_table[0xFF] = io_marker_bank;
}
