// Cheat codes and the RAM search that finds what to put in them. A code
// holds a byte of work RAM or card RAM at a value every frame:
// "ADDR:VALUE", or "ADDR:VALUE?COMPARE" to write only while the byte reads
// COMPARE; several joined by '+' act as one. ADDR is hexadecimal, either the
// physical address bank x 0x2000 + offset (work RAM 1F0000-1F1FFF, card RAM
// 080000-087FFF) or a logical one of 2000-3FFF, where games keep work RAM.
// The libretro core's memory map uses the same physical addresses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Machine;

constexpr uint32_t work_ram_address = 0xF8u * 0x2000u;   // 0x1F0000
constexpr uint32_t backup_ram_address = 0xF7u * 0x2000u; // 0x1EE000
constexpr uint32_t card_ram_address = 0x40u * 0x2000u;   // 0x080000
constexpr uint32_t logical_work_ram = 0x2000;

struct CheatWrite {
    uint32_t address = 0;   // physical
    uint8_t value = 0;
    int compare = -1;       // 0-255, or -1 to write always
    bool operator==(const CheatWrite&) const = default;
};

// Parses a code; false with the reason in *error (the code as it stands
// in the message) when it is not one, or names memory no card has.
bool parse_cheat_code(const std::string& code, std::vector<CheatWrite>* writes, std::string* error);

// The byte a physical address names in m (card RAM only on a card that has
// it), or nullptr.
uint8_t* cheat_byte(Machine& m, uint32_t address);
void apply_cheat_writes(Machine& m, const std::vector<CheatWrite>& writes);

// One cheat as the player keeps it: its name, its code as typed, ticked or not.
struct Cheat {
    std::string name;
    std::string code;
    bool enabled = true;
    bool operator==(const Cheat&) const = default;
};

// The writes of the ticked cheats whose codes parse.
std::vector<CheatWrite> active_writes(const std::vector<Cheat>& cheats);

// A card's cheats file: one "on|off<TAB>code<TAB>name" line per cheat.
// Reading keeps every cheat, a code that does not parse included, so that
// saving never loses what the player typed; a line that is not a cheat at
// all is reported in *warnings and kept out.
std::string format_cheats(const std::vector<Cheat>& cheats);
std::vector<Cheat> parse_cheats(const std::string& text, std::vector<std::string>* warnings);
// The cheats file of the card in m, in the data folder's cheats folder.
std::string cheats_file_path(const Machine& m);
// A missing file is no cheats and no error. Returns false with the reason.
bool load_cheats(const std::string& path, std::vector<Cheat>* cheats, std::vector<std::string>* warnings,
                 std::string* error);
// Writes atomically, making the folder when missing.
bool save_cheats(const std::string& path, const std::vector<Cheat>& cheats, std::string* error);

// The memory a search looks through: work RAM, and card RAM when the card
// has it, copied out of a machine between frames.
struct RamView {
    std::vector<uint8_t> work, card;   // card empty on cards without card RAM
    // The byte at a physical address, or -1 outside.
    int at(uint32_t address) const;
};
RamView ram_view(const Machine& m);

enum class SearchTest { equal, less, greater, changed, unchanged };

// Narrows the addresses down step by step: each step keeps the candidates
// that pass the test, equal against a value, the others against the
// previous step's bytes.
class RamSearch {
public:
    void start(const RamView& now);   // every address a candidate
    void step(const RamView& now, SearchTest test, uint8_t value = 0);
    bool started() const { return started_; }
    const std::vector<uint32_t>& candidates() const { return candidates_; }
    // The byte a candidate had at the last step.
    int last(uint32_t address) const { return last_.at(address); }

private:
    bool started_ = false;
    RamView last_;
    std::vector<uint32_t> candidates_;
};
