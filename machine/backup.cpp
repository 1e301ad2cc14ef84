#include "machine/backup.h"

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

// Set when a backup file exists but could not be read: saving over it would
// replace saved games we never saw, so the close leaves it alone.
bool backup_unreadable = false;

// On the standard error, where a program's complaints go; a first run's
// missing file is no fault, and the line says what happens next.
void report_cant_open(const char* backup_path, bool missing = false)
{
    if (missing)
        std::fprintf(stderr, "Can't open %s: no backup file yet; a new one will be made when the run ends\n",
                     backup_path);
    else
        std::fprintf(stderr, "Can't open %s\n", backup_path);
}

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
bool save_backup_ram(const char* given_path)
{
    const std::string target = save_target(given_path);
    const char* backup_path = target.c_str();
    std::string temp = target + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat old {};
    mode_t mode = stat(backup_path, &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = fchmod(fd, mode) == 0;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    ok = ok && std::fwrite(machine.backup.backup_ram, 1, bank_size, file) == bank_size;
    ok = ok && std::fflush(file) == 0;
    ok = ok && fsync(fileno(file)) == 0;
    ok = (std::fclose(file) == 0) && ok;
    ok = ok && std::rename(temp.c_str(), backup_path) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = open(folder_of(backup_path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

void load_backup_ram(const char* backup_path)
{
    backup_unreadable = false;
    // Non-blocking, so that a FIFO in its place cannot hold the run; anything
    // but a regular file is kept as it is and not saved over.
    int fd = open(backup_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        backup_unreadable = fd >= 0 || errno != ENOENT;
        if (fd >= 0)
            close(fd);
        report_cant_open(backup_path, !backup_unreadable);
        return;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        backup_unreadable = true;
        report_cant_open(backup_path);
        return;
    }
    // A shorter file fills the start and leaves the rest 0; a longer one
    // gives its first 8 KB.
    std::fread(machine.backup.backup_ram, 1, bank_size, file);
    if (std::ferror(file)) {
        // A directory, or a read error: start from zeros and keep the file.
        std::memset(machine.backup.backup_ram, 0, bank_size);
        backup_unreadable = true;
        report_cant_open(backup_path);
    }
    std::fclose(file);
}

int write_backup_ram(const char* backup_path)
{
    if (!card_image || !backup_path || backup_unreadable)
        return 0;
    if (!save_backup_ram(backup_path)) {
        report_cant_open(backup_path);
        return 0;
    }
    return 1;
}

void close_cartridge(const char* backup_path)
{
    // Nothing to save when no card is open; an empty backup must not replace
    // the saved games on disk.
    if (card_image && backup_path) {
        if (backup_unreadable || !save_backup_ram(backup_path))
            report_cant_open(backup_path);
    }
    backup_unreadable = false;
    release_run_memories();
}
