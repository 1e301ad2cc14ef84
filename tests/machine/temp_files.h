// Scratch folders and small files for the card and backup tests.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "marovane-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A card image of `banks` banks after `header` bytes of 0xEE. Byte 0 of card
// bank k is k and byte 1 is 0xA5, so a bank table entry names its bank.
inline std::vector<uint8_t> card_bytes(uint32_t banks, uint32_t header = 0)
{
    std::vector<uint8_t> bytes(header, 0xEE);
    for (uint32_t k = 0; k < banks; ++k) {
        std::vector<uint8_t> bank(8192, uint8_t(k * 3 + 1));
        bank[0] = uint8_t(k);
        bank[1] = 0xA5;
        bytes.insert(bytes.end(), bank.begin(), bank.end());
    }
    return bytes;
}
