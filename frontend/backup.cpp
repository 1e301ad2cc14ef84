#include "frontend/backup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/cartridge.h"
#include "machine/machine.h"

namespace {

// On the standard error, where a program's complaints go, with what failed
// and the system's reason.
void report_cant_open(const char* backup_path, const std::string& why)
{
    std::fprintf(stderr, "Can't open %s: %s\n", backup_path, why.c_str());
}

void report_cant_save(const char* backup_path, const std::string& why)
{
    std::fprintf(stderr, "Can't save %s: %s; the file on disk is kept as it was\n", backup_path, why.c_str());
}

std::string system_error(const char* step, int error) { return std::string(step) + ": " + std::strerror(error); }

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A backup file that is a symbolic link (saves kept in a synced folder, say)
// is saved where the link points, so that the link stays a link.
std::string save_target(const char* backup_path)
{
    struct stat st {};
    if (lstat(backup_path, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(backup_path, nullptr)) {
            std::string target = real;
            std::free(real);
            return target;
        }
    }
    return backup_path;
}

// Writes the 8 KB beside the old file and renames it over; the old file is
// never emptied first, so a crash or a full disk midway loses no saved game.
// Returns the step that failed and why, or an empty string.
std::string save_backup_ram(const Machine& m, const char* given_path)
{
    const std::string target = save_target(given_path);
    const char* backup_path = target.c_str();
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return system_error("making a file beside it", errno);
    struct stat old {};
    mode_t mode = stat(backup_path, &old) == 0 ? (old.st_mode & 07777) : 0644;
    std::string failed;
    auto step = [&](bool ok, const char* what) {
        if (!ok && failed.empty()) failed = system_error(what, errno);
    };
    step(fchmod(fd, mode) == 0, "setting its permissions");
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        failed = system_error("opening the file beside it", errno);
        close(fd);
        unlink(temp.c_str());
        return failed;
    }
    if (failed.empty()) step(std::fwrite(m.backup.backup_ram, 1, bank_size, file) == bank_size, "writing");
    if (failed.empty()) step(std::fflush(file) == 0, "writing");
    if (failed.empty()) step(fsync(fileno(file)) == 0, "syncing");
    step(std::fclose(file) == 0, "closing");
    if (failed.empty()) step(std::rename(temp.c_str(), backup_path) == 0, "renaming it into place");
    if (!failed.empty()) {
        unlink(temp.c_str());
        return failed;
    }
    // Make the rename itself durable.
    int dir = open(folder_of(backup_path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return {};
}

}  // namespace

void load_backup_ram(Machine& m, const char* backup_path)
{
    bool& unreadable = m.card.backup_unreadable;
    unreadable = false;
    // Non-blocking, so that a FIFO in its place cannot hold the run; anything
    // but a regular file is kept as it is and not saved over.
    int fd = open(backup_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // No file yet is a first run, not a fault: nothing to say, and the
        // file is made when the run ends.
        unreadable = errno != ENOENT;
        if (unreadable) report_cant_open(backup_path, system_error("opening", errno));
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno;
        const bool folder = S_ISDIR(st.st_mode);
        close(fd);
        unreadable = true;
        report_cant_open(backup_path, folder ? "a folder, not a file; it is kept as it is"
                                     : e ? system_error("reading its details", e)
                                         : "not a regular file; it is kept as it is");
        return;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        const int e = errno;
        close(fd);
        unreadable = true;
        report_cant_open(backup_path, system_error("opening", e));
        return;
    }
    // A shorter file fills the start and leaves the rest 0; a longer one
    // gives its first 8 KB.
    std::fread(m.backup.backup_ram, 1, bank_size, file);
    if (std::ferror(file)) {
        // A read error: start from zeros and keep the file.
        const int e = errno;
        std::memset(m.backup.backup_ram, 0, bank_size);
        unreadable = true;
        report_cant_open(backup_path, system_error("reading", e));
    }
    std::fclose(file);
}

namespace {

// The saved games of the open card written, unless the file was unreadable
// at the start; returns whether they were.
bool write_if_readable(const Machine& m, const char* backup_path)
{
    if (m.card.backup_unreadable) {
        report_cant_save(backup_path, "it could not be read when the card started");
        return false;
    }
    const std::string failed = save_backup_ram(m, backup_path);
    if (!failed.empty()) report_cant_save(backup_path, failed);
    return failed.empty();
}

}  // namespace

int write_backup_ram(const Machine& m, const char* backup_path)
{
    if (!m.card.image || !backup_path)
        return 0;
    return write_if_readable(m, backup_path) ? 1 : 0;
}

void close_cartridge(Machine& m, const char* backup_path)
{
    // Nothing to save when no card is open; an empty backup must not replace
    // the saved games on disk.
    if (m.card.image && backup_path)
        write_if_readable(m, backup_path);
    m.card.backup_unreadable = false;
    release_run_memories(m);
}
