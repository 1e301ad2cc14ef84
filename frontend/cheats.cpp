/*
 * Turns cheat codes into byte writes to the machine's RAM, keeps lists of cheats as tab-separated
 * text, and narrows down RAM addresses by how their bytes change. Codes are parsed into
 * CheatWrites; active_writes gathers those of the enabled cheats, and apply_cheat_writes puts them
 * into the machine through cheat_byte. The search works on copies instead: ram_view takes a
 * snapshot, and RamSearch holds each new one against the one before it.
 */
#include "frontend/cheats.h"

#include <cctype>
#include <cstring>

#include "machine/machine.h"

namespace {

constexpr uint32_t work_ram_size = sizeof(Memory::work_ram);
constexpr uint32_t card_ram_size = sizeof(Memory::card_ram);

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Hexadecimal digits, an optional "0x" or "$" before them; false for
// anything else or for more than max.
bool parse_hex(std::string s, uint32_t max, uint32_t* out) {
    s = trimmed(s);
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    else if (!s.empty() && s[0] == '$') s = s.substr(1);
    // Eight digits are the most that 32 bits hold, so the sum below cannot overflow before it is
    // held against max. A lone "$" ends here as empty; a lone "0x" keeps its x and fails as a
    // digit.
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    if (v > max) return false;
    *out = v;
    return true;
}

// Reads one part of a code. *write is filled in only when the whole part is good; otherwise *why
// has the reason.
bool parse_one(const std::string& part, CheatWrite* write, std::string* why) {
    const size_t colon = part.find(':');
    if (colon == std::string::npos) {
        *why = "a code is ADDR:VALUE or ADDR:VALUE?COMPARE, in hexadecimal";
        return false;
    }
    const std::string addr_text = part.substr(0, colon);
    std::string value_text = part.substr(colon + 1), compare_text;
    const size_t question = value_text.find('?');
    if (question != std::string::npos) {
        compare_text = value_text.substr(question + 1);
        value_text = value_text.substr(0, question);
    }
    uint32_t address = 0, value = 0, compare = 0;
    if (!parse_hex(addr_text, 0x1FFFFF, &address)) {
        *why = "\"" + trimmed(addr_text) + "\" is not an address (hexadecimal, up to 1FFFFF)";
        return false;
    }
    if (!parse_hex(value_text, 0xFF, &value)) {
        *why = "\"" + trimmed(value_text) + "\" is not a byte value (hexadecimal, 00 to FF)";
        return false;
    }
    // The test is for the question mark, not for text after it, so "2010:05?" is refused instead
    // of passing as a code without a compare.
    if (question != std::string::npos && !parse_hex(compare_text, 0xFF, &compare)) {
        *why = "\"" + trimmed(compare_text) + "\" is not a byte to compare with (hexadecimal, 00 to FF)";
        return false;
    }
    // Both spellings of a work RAM byte end as one address: by the ranges in the message below,
    // 2010 becomes 1F0010. cheat_byte knows only the second form.
    if (address >= logical_work_ram && address < logical_work_ram + work_ram_size)
        address = address - logical_work_ram + work_ram_address;
    const bool work = address >= work_ram_address && address < work_ram_address + work_ram_size;
    const bool card = address >= card_ram_address && address < card_ram_address + card_ram_size;
    if (!work && !card) {
        *why = "cheats reach work RAM (2000-3FFF or 1F0000-1F1FFF) and card RAM (080000-087FFF)";
        return false;
    }
    write->address = address;
    write->value = uint8_t(value);
    // No byte equals -1, so a compare with 00 stays a real condition.
    write->compare = question == std::string::npos ? -1 : int(compare);
    return true;
}

}  // namespace

// All or nothing: *writes is replaced only when each part between the plus signs parses.
// "2010:05+2011:00" gives two writes; a plus at the end leaves an empty part, which is refused.
// With writes null the code is only checked.
bool parse_cheat_code(const std::string& code, std::vector<CheatWrite>* writes, std::string* error) {
    std::vector<CheatWrite> parsed;
    std::string why;
    size_t from = 0;
    const std::string text = trimmed(code);
    if (text.empty()) why = "the code is empty";
    while (why.empty()) {
        const size_t plus = text.find('+', from);
        CheatWrite w;
        if (!parse_one(text.substr(from, plus == std::string::npos ? std::string::npos : plus - from), &w, &why))
            break;
        parsed.push_back(w);
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    if (!why.empty()) {
        if (error) *error = text + ": " + why;
        return false;
    }
    if (writes) *writes = std::move(parsed);
    return true;
}

// Null for card RAM when the card has none: the parser does not see the card and accepts such
// addresses, so the check falls here.
uint8_t* cheat_byte(Machine& m, uint32_t address) {
    if (address >= work_ram_address && address < work_ram_address + work_ram_size)
        return m.memory.work_ram + (address - work_ram_address);
    if (m.card.has_card_ram && address >= card_ram_address && address < card_ram_address + card_ram_size)
        return m.memory.card_ram + (address - card_ram_address);
    return nullptr;
}

// The writes go in order, so a compare sees what earlier writes in the list left. With 2010:05?03
// the byte becomes 5 only if it holds 3.
void apply_cheat_writes(Machine& m, const std::vector<CheatWrite>& writes) {
    for (const CheatWrite& w : writes) {
        uint8_t* byte = cheat_byte(m, w.address);
        if (byte && (w.compare < 0 || *byte == w.compare)) *byte = w.value;
    }
}

// A code that does not parse is passed over without a word, so one bad cheat does not stop the
// others.
std::vector<CheatWrite> active_writes(const std::vector<Cheat>& cheats) {
    std::vector<CheatWrite> all, one;
    for (const Cheat& c : cheats)
        if (c.enabled && parse_cheat_code(c.code, &one, nullptr)) all.insert(all.end(), one.begin(), one.end());
    return all;
}

std::string format_cheats(const std::vector<Cheat>& cheats) {
    std::string text = "# Marovane cheats: on or off, the code, the name; one a line, tab-separated.\n";
    for (const Cheat& c : cheats) {
        // Tabs and line ends would break the line apart.
        auto clean = [](std::string s) {
            for (char& ch : s)
                if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
            return s;
        };
        text += (c.enabled ? "on\t" : "off\t") + clean(c.code) + "\t" + clean(c.name) + "\n";
    }
    return text;
}

// Codes are not checked here: a line with a bad one stays in the list, and active_writes leaves it
// out. The name may be missing, and further tabs belong to it.
std::vector<Cheat> parse_cheats(const std::string& text, std::vector<std::string>* warnings) {
    std::vector<Cheat> cheats;
    size_t from = 0;
    int line_number = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        // Counted before blank lines and comments are skipped, so a warning's number is the line's
        // place in the file.
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? std::string::npos : line.find('\t', t1 + 1);
        const std::string state = line.substr(0, t1);
        if (t1 == std::string::npos || (state != "on" && state != "off")) {
            if (warnings)
                warnings->push_back("line " + std::to_string(line_number) + ": not \"on\" or \"off\", a tab, a code");
            continue;
        }
        Cheat c;
        c.enabled = state == "on";
        c.code = line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
        if (t2 != std::string::npos) c.name = line.substr(t2 + 1);
        cheats.push_back(std::move(c));
    }
    return cheats;
}

// The byte, or -1 for an address outside the snapshot; the first test in each pair keeps the
// subtraction from wrapping.
int RamView::at(uint32_t address) const {
    if (address >= work_ram_address && address - work_ram_address < work.size()) return work[address - work_ram_address];
    if (address >= card_ram_address && address - card_ram_address < card.size()) return card[address - card_ram_address];
    return -1;
}

RamView ram_view(const Machine& m) {
    RamView v;
    v.work.assign(m.memory.work_ram, m.memory.work_ram + work_ram_size);
    // Without card RAM this part stays empty, so at gives -1 there and start adds no card
    // addresses.
    if (m.card.has_card_ram) v.card.assign(m.memory.card_ram, m.memory.card_ram + card_ram_size);
    return v;
}

void RamSearch::start(const RamView& now) {
    candidates_.clear();
    for (uint32_t i = 0; i < now.card.size(); ++i) candidates_.push_back(card_ram_address + i);
    for (uint32_t i = 0; i < now.work.size(); ++i) candidates_.push_back(work_ram_address + i);
    last_ = now;
    started_ = true;
}

// Keeps the candidates that pass the test against the previous step, not against the start: a byte
// going 3, 2, 2 passes less once and then fails it. On a search not yet started, both snapshots
// are the same, so unchanged keeps all, equal works as usual and the other tests keep none. Only
// equal uses value.
void RamSearch::step(const RamView& now, SearchTest test, uint8_t value) {
    if (!started_) start(now);
    std::vector<uint32_t> kept;
    for (uint32_t a : candidates_) {
        const int was = last_.at(a), is = now.at(a);
        if (is < 0) continue;
        bool pass = false;
        switch (test) {
        case SearchTest::equal: pass = is == value; break;
        case SearchTest::less: pass = is < was; break;
        case SearchTest::greater: pass = is > was; break;
        case SearchTest::changed: pass = is != was; break;
        case SearchTest::unchanged: pass = is == was; break;
        }
        if (pass) kept.push_back(a);
    }
    candidates_ = std::move(kept);
    last_ = now;
}
