#include "machine/cartridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cpu/cpu.h"
#include "cpu/memory.h"
#include "machine/backup.h"
#include "machine/machine.h"

uint8_t* bank_table[256] = {};
bool bank_read_only[256] = {};

uint8_t* card_image = nullptr;
uint32_t bank_count = 0;
bool has_card_ram = false;
Sha1 card_sha1 = {};
uint8_t io_marker_bank[bank_size];

// Banks 0xFC-0xFE have no memory on the console; they get this block of our
// own, refilled with 0xFF at every open, so reads see 0xFF and writes land
// here harmlessly. Between runs every card bank entry points here as well.
namespace {

uint8_t unassigned_bank[bank_size];

// Takes over image (malloc'd, count banks or one bank of 0xFF when count is 0).
void install_image(uint8_t* image, size_t count, const char* name) {
    if (card_image) {
        point_card_banks_away();
        std::free(card_image);
    }
    card_image = image;
    bank_count = uint32_t(count);
    card_sha1 = sha1(image, count ? count * bank_size : bank_size);
    has_card_ram = std::strstr(name, "populous.pce") != nullptr;
}

}  // namespace

void point_card_banks_away()
{
    std::memset(unassigned_bank, 0xFF, bank_size);
    for (uint32_t i = 0; i <= 0xF6; ++i) {
        bank_table[i] = unassigned_bank;
        bank_read_only[i] = false;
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

bool large_card() { return card_image && bank_count > large_card_banks; }

}  // namespace

void select_card_block(uint32_t block)
{
    if (!large_card())
        return;
    const uint32_t blocks = (bank_count + block_banks - 1) / block_banks;
    machine.mapper.card_block = block % blocks;
    for (uint32_t k = 0; k < block_banks; ++k) {
        if (has_card_ram && k < 4)
            continue;
        uint32_t c = machine.mapper.card_block * block_banks + k;
        if (c >= bank_count)
            c %= bank_count;
        bank_table[0x40 + k] = card_image + size_t(c) * bank_size;
    }
    for (int page = 0; page < 8; ++page)
        if (page_bank[page] >= 0x40 && page_bank[page] < 0x80)
            map_page(uint8_t(page), page_bank[page]);
}

void card_rom_write(uint8_t bank, uint32_t offset)
{
    if (bank < 0x80 && offset >= 0x1FF0 && offset <= 0x1FF3)
        select_card_block(offset - 0x1FF0 + 1);
}

// A short read (the file shrank, or an I/O error midway) fills the rest of
// the image with 0xFF, as an unprogrammed ROM reads, and the card still runs.
// A file shorter than one bank (bank_count 0) still gets one bank of 0xFF of
// its own, so every card bank number shows memory the run owns.
int read_rom_image(const char* card_path)
{
    // Only a regular file is a card image. The open does not block, so a
    // FIFO (or a device) is refused instead of waiting for a writer.
    int fd = open(card_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return -1;
    }
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        return -1;
    }
    long length = std::ftell(file);
    if (length < 0) {
        std::fclose(file);
        return -1;
    }
    size_t header = size_t(length) % bank_size;
    size_t image_bytes = size_t(length) - header;
    size_t count = image_bytes / bank_size;
    size_t block_bytes = count ? image_bytes : bank_size;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(block_bytes));
    if (!image || std::fseek(file, long(header), SEEK_SET) != 0) {
        std::free(image);
        std::fclose(file);
        return -1;
    }
    size_t got = std::fread(image, 1, image_bytes, file);
    std::fclose(file);
    std::memset(image + got, 0xFF, block_bytes - got);
    install_image(image, count, card_path);
    return 0;
}

int read_rom_memory(const uint8_t* data, size_t size, const char* name)
{
    if (!data && size)
        return -1;
    size_t header = size % bank_size;
    size_t image_bytes = size - header;
    size_t count = image_bytes / bank_size;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(count ? image_bytes : bank_size));
    if (!image)
        return -1;
    if (count)
        std::memcpy(image, data + header, image_bytes);
    else
        std::memset(image, 0xFF, bank_size);
    install_image(image, count, name ? name : "");
    return 0;
}

// Between runs (and after a failed open) every per-run bank shows the
// unassigned block, so no entry is ever left pointing at released memory.
void release_run_memories()
{
    std::free(card_image);
    card_image = nullptr;
    bank_count = 0;
    card_sha1 = {};
    point_card_banks_away();
    bank_table[0xF7] = unassigned_bank;
    bank_table[0xFF] = unassigned_bank;
}

namespace {

uint32_t card_bank_for(uint32_t i, uint32_t mirror)
{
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
    if (bank_count == 0)
        return 0;
    return c < bank_count ? c : c % bank_count;
}

}  // namespace

void build_bank_table()
{
    std::memset(io_marker_bank, 0xFF, bank_size);
    std::memset(unassigned_bank, 0xFF, bank_size);
    if (!card_image) {
        point_card_banks_away();
    } else {
        uint32_t mirror = 1;
        while (mirror < bank_count)
            mirror *= 2;
        for (uint32_t i = 0; i <= 0xF6; ++i) {
            bank_table[i] = card_image + size_t(card_bank_for(i, mirror)) * bank_size;
            bank_read_only[i] = true;
        }
        select_card_block(machine.mapper.card_block);
    }
    if (has_card_ram) {
        for (uint32_t k = 0; k < 4; ++k) {
            bank_table[0x40 + k] = machine.memory.card_ram + k * bank_size;
            bank_read_only[0x40 + k] = false;
        }
    }
    bank_table[0xF7] = machine.backup.backup_ram;
    bank_table[0xF8] = machine.memory.work_ram;
    for (uint32_t k = 0; k < 3; ++k)
        bank_table[0xF9 + k] = machine.memory.extra_ram + k * bank_size;
    for (uint32_t k = 0xFC; k <= 0xFE; ++k)
        bank_table[k] = unassigned_bank;
    bank_table[0xFF] = io_marker_bank;
}

int open_cartridge(const char* card_path, const char* backup_path)
{
    if (read_rom_image(card_path) != 0)
        return -1;
    // A new card shows its block 1 until it selects another.
    machine.mapper = Mapper{};
    build_bank_table();
    // A missing backup file gives a fresh battery: zeros.
    std::memset(machine.backup.backup_ram, 0, bank_size);
    load_backup_ram(backup_path);
    return 0;
}
