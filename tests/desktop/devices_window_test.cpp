// The desktop in a real window under an Xvfb server of the test's own, in
// this process, so that a controller can be plugged in: SDL's virtual
// joystick as a 6-button pad in port 1, and the X server's pointer as the
// mouse in port 2, behind the multi-pad adapter. The two-port card shows
// what reaches it; xdotool moves and clicks the mouse, and screenshots of
// the root window show the cells and the sprite.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "desktop/window.h"
#include "frontend/emulation.h"
#include "video/colour.h"

namespace fs = std::filesystem;

namespace {

// Runs the desktop on the test's main thread while a second thread acts as the player and judges
// the result from pixels. The fixture starts the X server and sets the environment before the
// desktop runs. The player thread then repeats one cycle: cause some input, take a screenshot,
// look at fixed points in it, and try again until a deadline. The window's id, found first, is
// shared state that the later xdotool and screenshot calls need. Closing the window ends the
// desktop's run, after which the main thread joins the player and reads its verdict.
constexpr int screen_w = 1024, screen_h = 768;

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's exit status is dropped and a failed popen gives an empty string, so callers read
// empty output as nothing found.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Asks once more after the deadline, so a condition that became true during the last sleep, or
// during one slow screenshot, still counts.
bool wait_for(const std::function<bool()>& done, int ms = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

struct Rgb {
    int r, g, b;
};
Rgb console(unsigned c) {
    const Rgb8 rgb = colour_rgb8(uint16_t(c));
    return Rgb{rgb.r, rgb.g, rgb.b};
}
// The tolerance is 10 in each channel, inclusive. The -100 that Shot::at gives outside the picture
// is therefore near no colour of the 0 to 255 range.
bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 10 && std::abs(a.g - b.g) <= 10 && std::abs(a.b - b.b) <= 10; }

class DevicesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The skips come before anything is created. GoogleTest still calls TearDown after a skip,
        // and it then finds xvfb at -1 and work empty.
        const fs::path card = fs::path(MAROVANE_CARDS_DIR) / "controls_ports.pce";
        if (!fs::exists(card)) GTEST_SKIP() << "no cards of our own";
        if (!have("Xvfb") || !have("xdotool") || !have("import")) GTEST_SKIP() << "Xvfb, xdotool or import is missing";
        work = fs::temp_directory_path() / ("marovane-devices-" + std::to_string(getpid()));
        fs::remove_all(work);
        fs::create_directories(work / "data");
        fs::create_directories(work / "tmp");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            const int out = open("/dev/null", O_WRONLY);
            dup2(out, 1);
            dup2(out, 2);
            const std::string fd = std::to_string(fds[1]);
            const std::string size = std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24";
            // With -displayfd the server picks a free display itself and writes its number to the
            // pipe, so parallel runs need not agree on one.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", size.c_str(), "-nolisten",
                   "tcp", (char*)nullptr);
            // Reached only if the exec failed. _exit leaves out the exit handlers and stdio
            // buffers copied from the test process, which exit would run and flush a second time.
            _exit(127);
        }
        // The parent must drop its own write end: otherwise, if the server died without writing,
        // the read loop below would wait for ever instead of seeing end of file.
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty());
        // The environment is set before SDL starts in this process, and the shells that run
        // xdotool and import inherit the same DISPLAY.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        // Relative motion from the pointer's own moves, which xdotool makes.
        setenv("SDL_MOUSE_RELATIVE_MODE_WARP", "1", 1);
        setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
        setenv("TMPDIR", (work / "tmp").c_str(), 1);
        set_data_folder((work / "data").string());
    }
    void TearDown() override {
        // The test for a positive pid matters: kill with -1, the value before a fork and after a
        // failed one, would signal every process the user may signal.
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        set_data_folder({});
        std::error_code ec;
        fs::remove_all(work, ec);
    }

    std::string window_id() {
        const std::string id = output_of("xdotool search --onlyvisible --name '^Marovane' 2>/dev/null | head -1");
        // Keeps the id without its newline; with no output find gives npos and the result is the
        // empty string, meaning no window yet.
        return id.substr(0, id.find('\n'));
    }
    // The root window's pixels, and the window's corner on it.
    struct Shot {
        std::vector<unsigned char> rgb;
        int x0 = 0, y0 = 0;
        Rgb at(int x, int y) const {
            // Three bytes a pixel, rows as wide as the whole screen and not the window. With the
            // corner at (10, 20), window pixel (5, 2) is (22 x 1024 + 15) x 3 = byte 67629.
            const size_t i = (size_t(y0 + y) * screen_w + size_t(x0 + x)) * 3;
            return i + 2 < rgb.size() ? Rgb{rgb[i], rgb[i + 1], rgb[i + 2]} : Rgb{-100, -100, -100};
        }
    };
    Shot shot(const char* keep_as = nullptr) {
        Shot s;
        const std::string geometry = output_of("xdotool getwindowgeometry --shell " + window);
        auto field = [&](const char* name) {
            const size_t p = geometry.find(std::string(name) + "=");
            return p == std::string::npos ? 0 : std::atoi(geometry.c_str() + p + std::strlen(name) + 1);
        };
        s.x0 = field("X");
        s.y0 = field("Y");
        const fs::path raw = work / "screen.rgb";
        std::system(("import -window root -depth 8 rgb:" + raw.string() + " 2>/dev/null").c_str());
        std::ifstream in(raw, std::ios::binary);
        s.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (keep_as && std::getenv("MAROVANE_SCREENSHOTS"))
            std::system(("import -window " + window + " " + std::getenv("MAROVANE_SCREENSHOTS") + "/" + keep_as +
                         ".png 2>/dev/null").c_str());
        return s;
    }
    // Cell k of the card, at scale 2 of the console view: 2.5 window pixels
    // a picture pixel across, 2 down.
    bool lit(const Shot& s, int k) {
        // Cells are numbered from 1, eight to a row. Cell 13 is column 4 of row 1: picture point
        // (144, 56), read at window pixel (360, 112).
        const int x = ((k - 1) % 8) * 32 + 16, y = ((k - 1) / 8) * 32 + 24;
        return near(s.at(int(2.5 * x), 2 * y), console(0x1FF));
    }
    int lit_cells(const Shot& s) {
        int bits = 0;
        // Cell k becomes bit k - 1, so cell 1 is 0x1 and cell 13 is 0x1000.
        for (int k = 1; k <= 15; ++k) bits |= lit(s, k) ? 1 << (k - 1) : 0;
        return bits;
    }
    // The sprite's left edge in picture pixels, or -1.
    double sprite_left(const Shot& s) {
        // Goes column by column from the left, so the first match is the leftmost. Every second
        // row is enough, as a picture line is two window pixels high.
        for (int x = 0; x < 640; ++x)
            for (int y = 100; y < 480; y += 2)
                if (near(s.at(x, y), console(0x1F8))) return x / 2.5;
        return -1;
    }
    void xdotool(const std::string& what) { std::system(("xdotool " + what + " 2>/dev/null").c_str()); }

    fs::path work;
    pid_t xvfb = -1;
    std::string window;
};

TEST_F(DevicesWindow, SixButtonPadInPortOneAndMouseInPortTwoReachTheCard) {
    DesktopOptions options;
    options.card = (fs::path(MAROVANE_CARDS_DIR) / "controls_ports.pce").string();
    options.config_file = (work / "config" / "marovane.ini").string();
    options.devices.port[0] = PortDevice::pad6;
    options.devices.port[1] = PortDevice::mouse;
    options.devices.adapter = true;
    std::atomic<bool> done{false};
    // A plain string is enough: the player thread writes it, and the main thread reads it only
    // after the join.
    std::string failure;
    // The window is this thread's; another plays the player.
    std::thread player([&] {
        // Where a window is known it is closed here, because the main thread reaches its join only
        // once run_desktop has returned.
        auto fail = [&](const std::string& why) {
            failure = why;
            if (!window.empty()) xdotool("key --window " + window + " alt+F4");
            done = true;
        };
        // The assignment inside the condition is what fills in window, which shot and the later
        // xdotool commands put into their command lines.
        if (!wait_for([&] { return !(window = window_id()).empty(); })) return fail("no window");
        if (!wait_for([&] { return lit(shot(), 13); })) return fail("no 6-button pad seen before any is plugged in");

        const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
        if (device < 0) return fail(std::string("no virtual joystick: ") + SDL_GetError());
        SDL_Joystick* pad = nullptr;
        // Attaching returns a device index, which is turned into an instance id for the lookup.
        // SDL finds a joystick by that id only once it has been opened, so this waits for the
        // desktop to open it; the handle is borrowed and not closed here.
        wait_for([&] { return (pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device))) != nullptr; });
        if (!pad) return fail("the virtual joystick did not open");
        // Up on the d-pad, I, III and VI.
        for (int b : {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
                      SDL_CONTROLLER_BUTTON_RIGHTSHOULDER})
            SDL_JoystickSetVirtualButton(pad, b, SDL_PRESSED);
        // Bits 0, 4, 8, 11 and 12: cells 1, 5, 9, 12 and 13. The wait below compares cells 1 to 12
        // exactly (0x911), so an extra button showing fails as much as a missing one; cell 13 was
        // already seen lit.
        const int pad_cells = 0x10 | 0x1 | 0x100 | 0x800 | 0x1000;
        if (!wait_for([&] { return (lit_cells(shot()) & 0xFFF) == (pad_cells & 0xFFF); }))
            return fail("the pad's buttons did not reach the card: cells " + std::to_string(lit_cells(shot())));
        shot("devices-pad");

        // The mouse: captured by its key, moved right and clicked.
        const Shot before = shot();
        const double left = sprite_left(before);
        xdotool("mousemove --window " + window + " 320 240");
        xdotool("key --window " + window + " ctrl+g");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Small steps with pauses give a run of separate motions, 80 pixels in all. The check
        // afterwards asks only for more than 20 picture pixels to the right, not for an exact
        // distance.
        for (int i = 0; i < 8; ++i) {
            xdotool("mousemove_relative -- 10 0");
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        if (!wait_for([&] { return sprite_left(shot()) > left + 20; }))
            return fail("the sprite did not move with the mouse: from " + std::to_string(left) + " to " +
                        std::to_string(sprite_left(shot())));
        xdotool("mousedown 1");
        // The button stays down while the screenshots are polled, and the result is kept so that
        // it is released before a failure returns.
        const bool clicked = wait_for([&] { return lit(shot(), 14); });
        shot("devices-mouse");
        xdotool("mouseup 1");
        if (!clicked) return fail("the mouse's left button did not reach the card");
        // The virtual buttons were never released, so their cells must still be lit after the
        // mouse was used; the mask leaves the other cells out.
        if ((lit_cells(shot()) & pad_cells) != pad_cells) return fail("the pad's buttons let go");
        SDL_JoystickDetachVirtual(device);
        xdotool("key --window " + window + " ctrl+g alt+F4");
        done = true;
    });
    // Blocks until the window closes. It stays on this thread because SDL expects events to be
    // handled on the thread that set up the video.
    const int code = run_desktop(options);
    player.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(code, 0);
}

}  // namespace
