// The card's labels, as the authors' toolchains write them: ld65's VICE
// label file (-Ln), ld65's debug information file (--dbgfile), and the
// .SYM listing of the other HuCard assembler.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Symbol {
    std::string name;
    uint16_t address;  // logical
    int bank;          // the bank it lies in, or -1 when the file does not say
};

class Symbols {
public:
    // Reads a label file of any of the three kinds, told apart by what it
    // holds. Returns the labels read, or -1 with one line for the user in
    // *error and the labels as they were.
    int load_file(const std::string& path, std::string* error);
    int load_text(const std::string& text, std::string* error);

    // The label at an address: one of the bank it lies in when there is
    // one, else one the file gave no bank. bank -1: any.
    const std::string* name_at(uint16_t address, int bank = -1) const;
    // The label of this name; 1 with its address and bank, or 0.
    int find(const std::string& name, uint16_t* address, int* bank = nullptr) const;
    size_t size() const { return symbols_.size(); }
    const std::vector<Symbol>& all() const { return symbols_; }
    void clear();

private:
    void add(std::string name, uint16_t address, int bank);
    std::vector<Symbol> symbols_;
    std::multimap<uint16_t, size_t> by_address_;
    std::map<std::string, size_t> by_name_;
};

// "E000", "$E000", "0xE000" or a label, for the command lines and the
// windows that take an address. Returns 1 with *address, or 0.
int parse_address(const std::string& text, const Symbols* symbols, uint16_t* address);
