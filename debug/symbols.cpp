/*
 * Reads label files of three kinds into one table and answers lookups by address and by name.
 * load_file() hands the whole text to load_text(), which settles the kind from the first line with
 * content, gathers labels in a local list and passes them to add() once the parse has succeeded.
 * Both indexes hold positions in symbols_ rather than pointers, so they stay good when that vector
 * grows. parse_address() tries a label first and a hexadecimal number second.
 */
#include "debug/symbols.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// A hexadecimal number the whole of `s`; with or without $ or 0x.
bool hex_value(std::string s, unsigned long* value) {
    if (starts_with(s, "$")) s.erase(0, 1);
    else if (starts_with(s, "0x") || starts_with(s, "0X")) s.erase(0, 2);
    // Eight digits fill 32 bits, so strtoul() cannot overflow even where unsigned long is that
    // small.
    if (s.empty() || s.size() > 8) return false;
    char* end = nullptr;
    *value = std::strtoul(s.c_str(), &end, 16);
    // strtoul() stops at the first character it cannot use: "E0G0" ends at the G, which is not the
    // terminator, and is refused.
    return *end == 0;
}

// One field of a debug information line: key=value, the value quoted or not.
std::string field(const std::string& line, const char* key) {
    const std::string k = std::string(key) + "=";
    size_t at = 0;
    for (;;) {
        at = line.find(k, at);
        if (at == std::string::npos) return {};
        // The key has to begin a field: in a search for "id", the hit inside "grid=4" is passed
        // over and the search goes on behind it.
        if (at == 0 || line[at - 1] == ',' || std::isspace(static_cast<unsigned char>(line[at - 1]))) break;
        at += k.size();
    }
    at += k.size();
    // A quoted value runs to its closing quote, so a comma inside it stays part of the value.
    if (at < line.size() && line[at] == '"') {
        const size_t end = line.find('"', at + 1);
        return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    const size_t end = line.find(',', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

void Symbols::clear() {
    symbols_.clear();
    by_address_.clear();
    by_name_.clear();
}

// The first label of a name wins and later ones are dropped. Both indexes take symbols_.size() as
// the new label's position, so they are filled before push_back() makes the vector longer.
void Symbols::add(std::string name, uint16_t address, int bank) {
    if (by_name_.count(name)) return;
    by_name_[name] = symbols_.size();
    by_address_.emplace(address, symbols_.size());
    symbols_.push_back({std::move(name), address, bank});
}

int Symbols::load_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the label file " + path;
        return -1;
    }
    std::stringstream all;
    all << in.rdbuf();
    std::string why;
    const int n = load_text(all.str(), &why);
    if (n < 0) *error = path + ": " + why;
    return n;
}

int Symbols::load_text(const std::string& text, std::string* error) {
    // Labels wait here until the last one has been checked; a return on an error therefore leaves
    // the table untouched.
    std::vector<Symbol> found;
    std::istringstream in(text);
    std::string line;
    int line_number = 0;
    enum { unknown, vice, dbg, sym } kind = unknown;
    std::string section;
    // The debug file's segments: where each starts and its offset in the card.
    struct Segment { unsigned long start, offset; bool in_card; };
    std::map<std::string, Segment> segments;
    // These lists run in parallel: entry i of each belongs to the same label, so they must be
    // extended together.
    std::vector<std::pair<std::string, std::string>> dbg_labels;  // the line's val and seg
    std::vector<std::string> dbg_names, dbg_parent, dbg_id;
    std::vector<bool> dbg_zero_page;
    auto bad = [&](const std::string& why) {
        *error = "line " + std::to_string(line_number) + ": " + why;
        return -1;
    };
    while (std::getline(in, line)) {
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = trim(line);
        if (t.empty()) continue;
        // The line that decides the kind is not used up here. It goes on to its branch below, so a
        // first line "al 00E01A .main" also yields its label.
        if (kind == unknown) {
            if (starts_with(t, "al ")) kind = vice;
            else if (starts_with(t, "version") && t.find("major=") != std::string::npos) kind = dbg;
            else if (starts_with(t, ";") || starts_with(t, "[")) kind = sym;
            else return bad("not a label file of ld65 (-Ln or --dbgfile) or a .SYM listing");
        }
        if (kind == vice) {
            // al 00E01A .main
            std::istringstream f(t);
            std::string al, address, label;
            f >> al >> address >> label;
            unsigned long v;
            if (al != "al" || label.empty()) return bad("expected \"al ADDRESS .label\"");
            // Drops a one-letter prefix and its colon: "C:E01A" becomes "E01A".
            if (address.size() > 2 && address[1] == ':') address.erase(0, 2);
            if (!hex_value(address, &v)) return bad("expected a hexadecimal address, not \"" + address + "\"");
            if (label[0] == '.') label.erase(0, 1);
            // ld65 places zero page at 0: the processor sees it at 0x2000.
            if (v < 0x100) v += 0x2000;
            found.push_back({label, uint16_t(v), -1});
        } else if (kind == sym) {
            if (t[0] == ';') continue;
            if (t[0] == '[') {
                section = t;
                continue;
            }
            if (section != "[symbols]") continue;
            // 00:e000 80000000 0002:00000000:00 reset
            std::istringstream f(t);
            std::string where, flags, source, label;
            f >> where >> flags >> source >> label;
            unsigned long bank, address;
            const size_t colon = where.find(':');
            if (colon == std::string::npos || label.empty() || !hex_value(where.substr(0, colon), &bank) ||
                !hex_value(where.substr(colon + 1), &address))
                return bad("expected \"BANK:ADDRESS FLAGS FILE NAME\"");
            found.push_back({label, uint16_t(address), int(bank & 0xFF)});
        } else {
            if (starts_with(t, "seg\t") || starts_with(t, "seg ")) {
                unsigned long start = 0, offset = 0;
                const std::string ooffs = field(t, "ooffs");
                hex_value(field(t, "start"), &start);
                const bool in_card = !ooffs.empty();
                // Unlike the addresses, ooffs is read as decimal: 16384 is offset 0x4000.
                if (in_card) offset = std::strtoul(ooffs.c_str(), nullptr, 10);
                // Segments are only collected here and looked up after the loop, so a sym line may
                // come before the seg line it refers to.
                segments[field(t, "id")] = {start, offset, in_card};
            } else if (starts_with(t, "sym\t") || starts_with(t, "sym ")) {
                if (field(t, "type") != "lab") continue;
                const std::string name = field(t, "name");
                if (name.empty()) return bad("a label without a name");
                dbg_names.push_back(name);
                dbg_labels.emplace_back(field(t, "val"), field(t, "seg"));
                dbg_zero_page.push_back(field(t, "addrsize") == "zeropage");
                dbg_parent.push_back(field(t, "parent"));
                dbg_id.push_back(field(t, "id"));
            }
        }
    }
    if (kind == unknown) {
        *error = "the label file is empty";
        return -1;
    }
    for (size_t i = 0; i < dbg_names.size(); ++i) {
        unsigned long v;
        if (!hex_value(dbg_labels[i].first, &v)) {
            *error = "the label " + dbg_names[i] + " has no address";
            return -1;
        }
        // The bank from the segment's place in the card: cards of 8 KB banks
        // from bank 0, as ld65 writes them.
        int bank = -1;
        auto s = segments.find(dbg_labels[i].second);
        // The comparison with start also keeps the unsigned subtraction from wrapping. For a
        // segment at 0xE000 with offset 0x4000, the label 0xE01A lies at 0x401A in the card, which
        // is bank 2.
        if (s != segments.end() && s->second.in_card && v >= s->second.start)
            bank = int(((s->second.offset + (v - s->second.start)) / 0x2000) & 0xFF);
        // Comes after the bank calculation in order to override it: a zero page label, say 0x12,
        // ends as 0x2012 with no bank.
        if (dbg_zero_page[i]) {
            v = 0x2000 + (v & 0xFF);
            bank = -1;
        }
        // A cheap local label is named after the label it belongs to.
        std::string name = dbg_names[i];
        // The parent is searched by id among all labels, wherever it stood in the file: "@loop"
        // under "main" becomes "main@loop". Without a match the bare name stays.
        if (name[0] == '@' && !dbg_parent[i].empty())
            for (size_t j = 0; j < dbg_id.size(); ++j)
                if (dbg_id[j] == dbg_parent[i]) name = dbg_names[j] + name;
        found.push_back({name, uint16_t(v), bank});
    }
    for (Symbol& s : found) add(std::move(s.name), s.address, s.bank);
    return int(found.size());
}

// Labels at one address are tried in the order they were added, so with bank -1 the earliest is
// returned. The result points into symbols_ and holds only until labels are added or cleared; it
// is null when nothing fits.
const std::string* Symbols::name_at(uint16_t address, int bank) const {
    const std::string* any = nullptr;
    auto range = by_address_.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
        const Symbol& s = symbols_[it->second];
        if (bank < 0 || s.bank == bank) return &s.name;
        if (s.bank < 0 && !any) any = &s.name;
    }
    return any;
}

int Symbols::find(const std::string& name, uint16_t* address, int* bank) const {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return 0;
    *address = symbols_[it->second].address;
    if (bank) *bank = symbols_[it->second].bank;
    return 1;
}

// A label named "BEEF" hides the number BEEF; "$BEEF" still reaches it unless a label has that
// very name. *address is written only on success.
int parse_address(const std::string& text, const Symbols* symbols, uint16_t* address) {
    unsigned long v;
    if (symbols && symbols->find(text, address)) return 1;
    if (!hex_value(text, &v) || v > 0xFFFF) return 0;
    *address = uint16_t(v);
    return 1;
}
