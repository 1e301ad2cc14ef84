#include "frontend/states.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "frontend/emulation.h"
#include "machine/cartridge.h"
#include "machine/digest.h"

namespace {

int fail(std::string* error, const std::string& path, const std::string& reason) {
    if (error) *error = path + ": " + reason;
    return 0;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool valid_slot(int slot) { return slot >= 1 && slot <= state_slots; }

}  // namespace

std::string state_slot_path(const Machine& m, int slot) {
    return data_folder() + "/states/" + sha1_hex(m.card.sha1) + "." + std::to_string(slot) + ".state";
}

int write_state_file(Machine& m, const std::string& path, std::string* error) {
    const std::vector<uint8_t> state = save_state(m);
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail(error, path, std::strerror(errno));
    int reason = 0;
    if (fchmod(fd, 0644) != 0 || !write_all(fd, state.data(), state.size()) || fsync(fd) != 0)
        reason = errno ? errno : EIO;
    if (close(fd) != 0 && !reason) reason = errno;
    if (!reason && std::rename(temp.c_str(), path.c_str()) != 0) reason = errno;
    if (reason) {
        unlink(temp.c_str());
        return fail(error, path, std::strerror(reason ? reason : EIO));
    }
    // Make the rename itself durable.
    const int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}

int read_state_file(Machine& m, const std::string& path, BackupRamOnLoad backup, std::string* error) {
    // Non-blocking, so that a FIFO in its place cannot hold the run.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(error, path, std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(error, path, "is not a regular file");
    }
    if (size_t(st.st_size) > max_state_size) {
        close(fd);
        return fail(error, path, "too large to be a saved state (" + std::to_string(st.st_size) + " bytes)");
    }
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int reason = errno;
            close(fd);
            return fail(error, path, std::strerror(reason));
        }
        if (n == 0) break;
        got += size_t(n);
    }
    close(fd);
    bytes.resize(got);
    std::string why;
    if (load_state(m, bytes.data(), bytes.size(), backup, &why) != 0) return fail(error, path, why);
    return 1;
}

int save_state_slot(Machine& m, int slot, std::string* error) {
    if (!valid_slot(slot)) return fail(error, "slot " + std::to_string(slot), "there are slots 1 to 10");
    std::string why;
    if (!ensure_data_folder(&why)) return fail(error, data_folder(), why);
    const std::string folder = data_folder() + "/states";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(error, folder, std::strerror(errno));
    return write_state_file(m, state_slot_path(m, slot), error);
}

int load_state_slot(Machine& m, int slot, std::string* error) {
    if (!valid_slot(slot)) return fail(error, "slot " + std::to_string(slot), "there are slots 1 to 10");
    return read_state_file(m, state_slot_path(m, slot), BackupRamOnLoad::keep_live, error);
}

StateSlot state_slot_info(const Machine& m, int slot) {
    StateSlot info;
    struct stat st;
    if (valid_slot(slot) && stat(state_slot_path(m, slot).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        info.used = true;
        info.saved = st.st_mtime;
    }
    return info;
}
