// The cheats files in the data folder, one per card, named by the card's
// digest as its state slots are.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/cheats.h"
#include "frontend/emulation.h"
#include "machine/digest.h"
#include "machine/machine.h"

std::string cheats_file_path(const Machine& m) {
    return data_folder() + "/cheats/" + sha1_hex(m.card.sha1) + ".cht";
}

// A card with no cheats file yet counts as a success with an empty list; other failures to open
// give false. Lines that do not parse become warnings with the path in front, and the rest still
// load.
bool load_cheats(const std::string& path, std::vector<Cheat>* cheats, std::vector<std::string>* warnings,
                 std::string* error) {
    cheats->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return true;
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> lines;
    *cheats = parse_cheats(text.str(), &lines);
    if (warnings)
        for (const std::string& w : lines) warnings->push_back(path + ": " + w);
    return true;
}

// Writes the list to a new file beside the old one and renames it over, so a failure before the
// rename leaves the old list whole.
bool save_cheats(const std::string& path, const std::vector<Cheat>& cheats, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        if (error) *error = path + ": " + ec.message();
        return false;
    }
    const std::string text = format_cheats(cheats);
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    int reason = 0;
    const char* p = text.data();
    size_t left = text.size();
    // A write may take only part: of 300 bytes, 100 taken leaves 200 for the next turn. One
    // interrupted by a signal is tried again.
    while (left > 0 && !reason) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) reason = errno ? errno : EIO;
        else {
            p += n;
            left -= size_t(n);
        }
    }
    // mkstemp makes the file for its owner alone, hence the mode. The sync comes before the
    // rename, so the new name does not stand for data still unwritten.
    if (!reason && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) reason = errno ? errno : EIO;
    if (close(fd) != 0 && !reason) reason = errno;
    if (!reason && std::rename(temp.c_str(), path.c_str()) != 0) reason = errno;
    if (reason) {
        unlink(temp.c_str());
        if (error) *error = path + ": " + std::strerror(reason);
        return false;
    }
    return true;
}
