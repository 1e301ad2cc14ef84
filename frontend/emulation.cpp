#include "frontend/emulation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/input.h"
#include "frontend/audio_out.h"
#include "frontend/display.h"
#include "machine/backup.h"
#include "machine/cartridge.h"
#include "frontend/settings.h"
#include "frontend/shell.h"
#include "frontend/audio_out.h"

char card_path[card_path_size] = "/CART.PCE";
std::atomic<int> emulation_running{0};

static std::mutex folder_lock;
static std::string chosen_folder;

// The handheld kept these two files in its root folder.
static const char* const handheld_root_files[] = {"/backup.dat", "/CART.PCE"};
static const char backup_file[] = "/backup.dat";

int set_card_path(const char* path) {
    if (emulation_running.load())
        return 0;
    size_t length = std::strlen(path);
    // A path cut short would name some other file, so it is refused whole.
    if (length >= sizeof card_path) {
        std::string text = "The path of the card is too long (" + std::to_string(length) +
                           " bytes, at most " + std::to_string(sizeof card_path - 1) +
                           "): " + path;
        message_box(text.c_str(), "Error!", MB_OK);
        return 0;
    }
    std::memcpy(card_path, path, length + 1);
    return 1;
}

void set_data_folder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(folder_lock);
    chosen_folder = folder;
}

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
        if (i < folder.size() && folder[i] != '/')
            continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) == 0)
            continue;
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

std::string map_handheld_path(const std::string& path) {
    for (const char* name : handheld_root_files)
        if (path == name)
            return data_folder() + name;
    return path;
}

int check_card_file(const std::string& path, std::string* error) {
    auto fail = [&](const char* reason) {
        if (error)
            *error = path + ": " + reason;
        return 0;
    };
    // Non-blocking, or a FIFO would hold us here until some writer came.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat st;
    int r = fstat(fd, &st);
    int saved = errno;
    close(fd);
    if (r != 0)
        return fail(std::strerror(saved));
    if (S_ISDIR(st.st_mode))
        return fail("is a folder, not a card image");
    if (!S_ISREG(st.st_mode))
        return fail("is not a regular file");
    return 1;
}

static std::mutex commands_lock;
static std::vector<std::function<void()>> commands;
static bool run_on = false;

int run_between_frames(std::function<void()> command) {
    std::lock_guard<std::mutex> hold(commands_lock);
    if (!run_on)
        return 0;
    commands.push_back(std::move(command));
    return 1;
}

static void run_commands() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> hold(commands_lock);
        due.swap(commands);
    }
    for (auto& command : due)
        command();
}

static void set_run_on(bool on) {
    std::lock_guard<std::mutex> hold(commands_lock);
    run_on = on;
    commands.clear();
}

int run_cartridge(const char* card_path, const char* backup_path, const FrameDriver& driver) {
    if (!fetch_key_list())
        return -1;
    if (open_cartridge(card_path, backup_path) != 0)
        return 0;
    reset_machine();
    set_run_on(true);
    if (!driver.start || driver.start(driver.context)) {
        for (;;) {
            const FrameOutput& frame = run_frame(driver.input(driver.context));
            driver.output(driver.context, frame);
            if (frame.stopped)
                break;
            run_commands();
        }
    }
    set_run_on(false);
    close_cartridge(backup_path);
    return 0;
}

namespace {

FrameInput handheld_input(void*) {
    constexpr auto relaxed = std::memory_order_relaxed;
    // Waits for the frame's time, then reads the keys; the settings are
    // read once a frame (the Sound setting where the sound goes out).
    const uint32_t keys = poll_input();
    FrameInput input;
    input.pad = static_cast<uint8_t>(keys);
    std::memcpy(input.other_pads, other_pads, sizeof input.other_pads);
    input.quit = (keys & quit_bit) != 0;
    input.frame_skip = frame_skip.load(relaxed);
    return input;
}

void handheld_output(void*, const FrameOutput& frame) {
    if (frame.presented)
        show_picture(frame, landscape_mode.load(std::memory_order_relaxed));
    audio_play(frame.samples, frame.sample_frames);
}

}  // namespace

int run_cartridge(const char* card_path, const char* backup_path) {
    return run_cartridge(card_path, backup_path, FrameDriver{handheld_input, handheld_output, nullptr});
}

uint32_t emulation_thread(void* parameter) {
    emulation_running.store(1);
    quit_requested.store(0);

    fill_rgb565_table();
    hide_menu_bar();
    full_screen(SHFS_HIDETASKBAR);
    audio_open();

    std::string error;
    if (!ensure_data_folder(&error)) {
        std::string text = "Can't create the data folder " + error +
                           "; saved games will not be kept.";
        message_box(text.c_str(), "Error!", MB_OK);
    }
    std::string card = map_handheld_path(card_path);
    std::string backup = map_handheld_path(backup_file);
    if (parameter) run_cartridge(card.c_str(), backup.c_str(), *static_cast<const FrameDriver*>(parameter));
    else run_cartridge(card.c_str(), backup.c_str());

    audio_close();
    full_screen(SHFS_SHOWTASKBAR);
    invalidate();
    show_menu_bar();

    emulation_running.store(0);
    return 1;
}
