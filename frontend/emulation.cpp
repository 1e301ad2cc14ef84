/*
 * Works out where data files live and runs a card from opening to closing. data_folder() tries the
 * chosen folder, then the environment, then the home folder, afresh on each call, so a changed
 * choice takes effect at the next lookup. run_cartridge() uses none of this: it takes its paths
 * from the caller and hands every frame to the driver's callbacks.
 */
#include "frontend/emulation.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/backup.h"
#include "frontend/card_file.h"
#include "machine/cartridge.h"

static std::mutex folder_lock;
static std::string chosen_folder;

// The handheld kept these two files in its root folder.
static const char* const handheld_root_files[] = {"/backup.dat", "/CART.PCE"};
static const char backup_file[] = "/backup.dat";

void set_data_folder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(folder_lock);
    chosen_folder = folder;
}

// The user database is asked only when HOME is unset or empty, and the current folder is the last
// resort.
static std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir && *pw->pw_dir)
            return pw->pw_dir;
    return ".";
}

std::string data_folder() {
    {
        std::lock_guard<std::mutex> hold(folder_lock);
        if (!chosen_folder.empty())
            return chosen_folder;
    }
    // A relative XDG_DATA_HOME is invalid and is ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/marovane";
    return home_folder() + "/.local/share/marovane";
}

int ensure_data_folder(std::string* error) {
    std::string folder = data_folder();
    // mkdir -p: each missing component is made in turn.
    for (size_t i = 1; i <= folder.size(); ++i) {
        // Cuts only at a slash or at the end: "/a/b" tries "/a", then "/a/b". Starting at 1 skips
        // the leading slash.
        if (i < folder.size() && folder[i] != '/')
            continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) == 0)
            continue;
        // Kept at once, since stat() may overwrite errno. An existing folder, or a link to one,
        // counts as made.
        int reason = errno;
        struct stat st;
        if (reason == EEXIST && stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            if (error)
                *error = part + ": is not a folder";
            return 0;
        }
        if (error)
            *error = part + ": " + std::strerror(reason);
        return 0;
    }
    return 1;
}

std::string backup_file_path() { return data_folder() + backup_file; }

std::string map_handheld_path(const std::string& path) {
    // Only an exact match is mapped; the names carry their own slash, so they append directly.
    for (const char* name : handheld_root_files)
        if (path == name)
            return data_folder() + name;
    return path;
}

std::string reversed_card_message(const std::string& card_path) {
    const size_t slash = card_path.rfind('/');
    const std::string name = slash == std::string::npos ? card_path : card_path.substr(slash + 1);
    return name + ": a TurboGrafx-16 card's image, its bits reversed; read the other way round";
}

int run_cartridge(Machine& m, const char* card_path, const char* backup_path, const FrameDriver& driver,
                  std::string* error, CardBits bits) {
    if (open_cartridge(m, card_path, backup_path, error, bits) != 0)
        return 0;
    reset_machine(m);
    // A start() that answers 0 skips the frames but still reaches close_cartridge(), and the
    // result is 1.
    if (!driver.start || driver.start(driver.context)) {
        for (;;) {
            const FrameInput input = driver.input(driver.context);
            const FrameOutput& frame = driver.run ? driver.run(driver.context, m, input) : run_frame(m, input);
            driver.output(driver.context, frame);
            // Tested after output(), so the frame that stops the run is delivered too.
            if (frame.stopped)
                break;
        }
    }
    close_cartridge(m, backup_path);
    return 1;
}
