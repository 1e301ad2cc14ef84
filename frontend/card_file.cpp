#include "frontend/card_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/backup.h"
#include "machine/cartridge.h"
#include "machine/machine.h"

namespace {

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

namespace {

// The whole file's bytes, or "<path>: <reason>". Only a regular file is a
// card image. The open does not block, so a FIFO (or a device) is refused
// instead of waiting for a writer.
bool read_card_bytes(const std::string& path, std::string& bytes, std::string* error) {
    auto refuse = [&](const std::string& why) { return fail(error, path + ": " + why); };
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return refuse(std::strerror(e));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(S_ISDIR(st.st_mode) ? "is a folder, not a card image" : "is not a regular file");
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        const int e = errno;
        close(fd);
        return refuse(std::strerror(e));
    }
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
    const bool failed = std::ferror(file);
    const int e = errno;
    std::fclose(file);
    if (failed) return refuse(std::string("could not be read: ") + std::strerror(e));
    return true;
}

const uint8_t* data_of(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

}  // namespace

int check_card_file(const std::string& path, std::string* error) {
    std::string bytes;
    if (!read_card_bytes(path, bytes, error)) return 0;
    const char* fault = card_image_fault(bytes.size());
    if (!fault) return 1;
    fail(error, path + ": " + fault);
    return 0;
}

int card_file_digest(const std::string& path, std::string* hex, std::string* error) {
    std::string bytes;
    if (!read_card_bytes(path, bytes, error)) return 0;
    if (const char* fault = card_image_fault(bytes.size())) {
        fail(error, path + ": " + fault);
        return 0;
    }
    const size_t header = bytes.size() % bank_size;
    *hex = sha1_hex(sha1(data_of(bytes) + header, bytes.size() - header));
    return 1;
}

namespace {

// The whole file is read before anything changes, then handed to take (the
// core's read_rom_memory or load_card), whose reason gets the path: a file
// that cannot be read, or is no card, leaves the machine as it was.
template <class Take>
int take_card_file(const char* card_path, std::string* error, Take take) {
    const std::string path = card_path ? card_path : "";
    std::string bytes, why;
    if (!read_card_bytes(path, bytes, error)) return -1;
    if (take(data_of(bytes), bytes.size(), path.c_str(), &why) == 0) return 0;
    fail(error, path + ": " + why);
    return -1;
}

}  // namespace

int read_rom_image(Machine& m, const char* card_path, std::string* error, CardBits bits) {
    return take_card_file(card_path, error, [&m, bits](const uint8_t* data, size_t size, const char* name, std::string* why) {
        return read_rom_memory(m, data, size, name, why, bits);
    });
}

int load_card_file(Machine& m, const char* card_path, std::string* error) {
    return take_card_file(card_path, error, [&m](const uint8_t* data, size_t size, const char* name, std::string* why) {
        return load_card(m, data, size, name, why);
    });
}

int open_cartridge(Machine& m, const char* card_path, const char* backup_path, std::string* error, CardBits bits) {
    if (read_rom_image(m, card_path, error, bits) != 0) return -1;
    // A new card shows its block 1 until it selects another.
    m.mapper = Mapper{};
    build_bank_table(m);
    // A missing backup file gives a fresh battery: zeros.
    std::memset(m.backup.backup_ram, 0, bank_size);
    load_backup_ram(m, backup_path);
    return 0;
}
