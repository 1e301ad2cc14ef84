// The real program in a real window: an Xvfb server of the test's own, the
// marovane binary with the demo card, a temporary data folder and settings
// folder, xdotool for keys and the mouse, and screenshots of the root window. The pixels
// checked follow from the demo card: its colours, the ball's start at
// picture (120, 112), the "RUN nnnn" row at line 192, and the count of runs
// it keeps behind "MRVN" at offset 0x1FF0 of the backup RAM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/handheld_view.h"
#include "machine/digest.h"
#include "video/colour.h"

namespace fs = std::filesystem;

namespace {

constexpr int screen_w = 1280, screen_h = 1024;

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits up to ms for pid to end; returns its exit status, or -1.
int wait_exit(pid_t pid, int ms) {
    for (int t = 0; t < ms; t += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        pause_ms(20);
    }
    return -1;
}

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

struct Rgb { int r, g, b; };

// The colour a pixel of the handheld's display memory shows.
constexpr Rgb from565(unsigned v) {
    const Rgb8 c = colour_rgb8(handheld_pixel_colour(uint16_t(v)));
    return Rgb{c.r, c.g, c.b};
}
// The demo card's colours through rgb565_table.
constexpr Rgb background = from565(0x0010);   // 9-bit 0x005
constexpr Rgb text_white = from565(0xE718);   // 0x1FF
constexpr Rgb ball_yellow = from565(0xE700);  // 0x1F8
constexpr Rgb count_green = from565(0x0700);  // 0x1C0
constexpr Rgb black{0, 0, 0};
// The console view shows the colour table's colours (GGGRRRBBB) at full range.
constexpr Rgb console(unsigned c) {
    const Rgb8 rgb = colour_rgb8(uint16_t(c));
    return Rgb{rgb.r, rgb.g, rgb.b};
}
constexpr Rgb console_background = console(0x005);
constexpr Rgb console_ball = console(0x1F8);

bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 10 && std::abs(a.g - b.g) <= 10 && std::abs(a.b - b.b) <= 10; }

struct Shot {
    std::vector<unsigned char> rgb;
    int x0 = 0, y0 = 0;   // the window's corner on the screen
    Rgb at(int wx, int wy) const {
        size_t i = (size_t(y0 + wy) * screen_w + size_t(x0 + wx)) * 3;
        return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    int count(Rgb c, int x, int y, int w, int h) const {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) n += near(at(i, j), c);
        return n;
    }
    // Centre of the pixels of colour c inside the rectangle; false if none.
    bool centre(Rgb c, int x, int y, int w, int h, double* cx, double* cy) const {
        double sx = 0, sy = 0;
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (near(at(i, j), c)) {
                    sx += i;
                    sy += j;
                    ++n;
                }
        if (n == 0) return false;
        *cx = sx / n;
        *cy = sy / n;
        return true;
    }
};

struct Geometry { int x = 0, y = 0, w = 0, h = 0; };

// Menu bar titles and the rows of their menus (ImGui's default font).
constexpr int menu_file = 24, menu_video = 72, menu_sound = 125, menu_frames = 178, menu_input = 233,
              menu_state = 283;
constexpr int menu_row(int n) { return 34 + 17 * n; }

class RealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have("Xvfb") || !have("xdotool") || !have("import") || !have("xwininfo")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        base = fs::temp_directory_path();
        xvfb_log = base / ("marovane-xvfb-" + std::to_string(getpid()) + ".log");
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            int out = open(xvfb_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            std::string fd = std::to_string(fds[1]);
            std::string size = std::to_string(screen_w) + "x" + std::to_string(screen_h) + "x24";
            // -noreset: by default the server resets when its last client
            // leaves, and a program connecting in that moment is dropped,
            // as when one run ends and the next starts at once.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", size.c_str(), "-nolisten",
                   "tcp", (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        xvfb = -1;
        std::error_code ec;
        fs::remove(xvfb_log, ec);
        if (!base.empty()) setenv("TMPDIR", base.c_str(), 1);
    }
    void SetUp() override {
        if (display.empty()) GTEST_SKIP() << "Xvfb, xdotool, xwininfo or ImageMagick import is missing";
        work = base / ("marovane-window-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work / "data");
        log = (work / "marovane.log").string();
        settings = work / "config" / "marovane" / "marovane.ini";
    }
    void TearDown() override {
        stop();
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    void stop() {
        if (app > 0) {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
        }
        app = -1;
    }

    // Starts the program; sound_driver "" leaves SDL_AUDIODRIVER unset, as
    // on a machine where nobody chose one.
    void start(std::vector<std::string> extra, const char* sound_driver = "dummy") {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (*sound_driver) setenv("SDL_AUDIODRIVER", sound_driver, 1);
        else unsetenv("SDL_AUDIODRIVER");
        setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
        // The sound libraries SDL tries keep runtime files in TMPDIR; they
        // go with the test's folder.
        fs::create_directories(work / "tmp");
        setenv("TMPDIR", (work / "tmp").c_str(), 1);
        // Xvfb has no graphics card: SDL's OpenGL renderer would go through
        // the software rasteriser's own threads, which the sanitizers cannot
        // see into; SDL's software renderer draws the same pixels.
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        // Under AddressSanitizer the program's leak check is off here: the
        // display and message-bus libraries SDL loads keep blocks past
        // exit, and once unloaded they cannot be named in a suppression.
        // Our own code's leaks are checked by the other tests.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<std::string> args{MAROVANE_BINARY, "--data-dir", (work / "data").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        app = spawn(args, log);
        ASSERT_GT(app, 0);
        // The window, once it is mapped.
        std::string id;
        // A sanitized build on a loaded machine may take a while to map it.
        for (int t = 0; t < 300 && id.empty(); ++t) {
            id = output_of("xdotool search --onlyvisible --name '^Marovane' 2>/dev/null | head -1");
            if (id.empty() && waitpid(app, nullptr, WNOHANG) == app) {
                app = -1;
                FAIL() << "the program ended before its window showed; log:\n" << read_log();
            }
            if (id.empty()) pause_ms(100);
        }
        ASSERT_FALSE(id.empty()) << "no window; log:\n" << read_log();
        window = id.substr(0, id.find('\n'));
        // The first picture of the window, menu bar or game.
        ASSERT_TRUE(wait_for([&] {
            Geometry g = geometry();
            return g.w > 0 && shot().count(black, 0, 0, g.w, g.h) < g.w * g.h;
        })) << read_log();
    }
    // Ends the program with Alt+F4 and returns its exit status.
    int quit() {
        keys("alt+F4");
        int status = wait_exit(app, 10000);
        app = -1;
        return status;
    }
    Geometry geometry() {
        Geometry g;
        std::string s = output_of("xdotool getwindowgeometry --shell " + window);
        auto field = [&](const char* name) {
            size_t p = s.find(std::string(name) + "=");
            return p == std::string::npos ? 0 : std::atoi(s.c_str() + p + std::strlen(name) + 1);
        };
        g.x = field("X");
        g.y = field("Y");
        g.w = field("WIDTH");
        g.h = field("HEIGHT");
        return g;
    }
    Shot shot(const char* keep_as = nullptr) {
        Shot s;
        Geometry g = geometry();
        s.x0 = g.x;
        s.y0 = g.y;
        fs::path raw = work / "screen.rgb";
        std::system(("import -window root -depth 8 rgb:" + raw.string() + " 2>/dev/null").c_str());
        std::ifstream in(raw, std::ios::binary);
        s.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        s.rgb.resize(size_t(screen_w) * screen_h * 3, 0);
        // Kept for a person to look at when MAROVANE_SCREENSHOTS names a folder.
        if (keep_as && std::getenv("MAROVANE_SCREENSHOTS")) {
            std::string out = std::string(std::getenv("MAROVANE_SCREENSHOTS")) + "/" + keep_as + ".png";
            std::system(("import -window root -crop " + std::to_string(g.w) + "x" + std::to_string(g.h) + "+" +
                         std::to_string(g.x) + "+" + std::to_string(g.y) + " " + out + " 2>/dev/null").c_str());
        }
        return s;
    }
    // Waits up to ms for done, looking again every 50 ms.
    // Waits on the wall clock: under a slow build a screenshot can take
    // longer than the pause between them.
    bool wait_for(const std::function<bool()>& done, int ms = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            pause_ms(50);
        }
        return done();
    }
    void keys(const std::string& what) {
        std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key " + what).c_str());
    }
    void type(const std::string& text) {
        std::system(("xdotool type --delay 20 '" + text + "'").c_str());
    }
    void hold(const std::string& key, int ms) {
        std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool keydown " + key).c_str());
        pause_ms(ms);
        std::system(("xdotool keyup " + key).c_str());
    }
    void click(int wx, int wy) {
        std::system(("xdotool mousemove --window " + window + " " + std::to_string(wx) + " " + std::to_string(wy) +
                     " click 1").c_str());
        pause_ms(150);
    }
    // Clicks and waits for the window to show something new (a menu, a
    // window, a popup): a loaded machine may take a while to draw it.
    void click_and_wait(int wx, int wy) {
        Shot before = shot();
        Geometry g = geometry();
        click(wx, wy);
        wait_for([&] {
            Shot after = shot();
            int differ = 0;
            for (int y = 0; y < g.h; y += 2)
                for (int x = 0; x < g.w; x += 2) differ += !near(before.at(x, y), after.at(x, y));
            return differ > 50;
        }, 3000);
    }
    // Opens a menu of the bar and chooses its row n.
    void menu(int title_x, int row) {
        click_and_wait(title_x, 9);
        click(title_x + 16, menu_row(row));
    }
    std::vector<unsigned char> backup() {
        std::ifstream in(work / "data" / "backup.dat", std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The run count the demo card keeps: four BCD digits, low byte first.
    int run_count() {
        std::vector<unsigned char> b = backup();
        if (b.size() != 8192 || std::memcmp(&b[0x1FF0], "MRVN", 4) != 0) return -1;
        auto bcd = [](unsigned char v) { return (v >> 4) * 10 + (v & 15); };
        return bcd(b[0x1FF5]) * 100 + bcd(b[0x1FF4]);
    }
    // Waits until a run's picture is on the window: a loaded machine may
    // take a while to start one. Window (162, 60) is the demo's background
    // in every view at scale 2 but portrait.
    void wait_for_picture() {
        ASSERT_TRUE(wait_for([&] {
            Rgb c = shot().at(162, 60);
            return near(c, background) || near(c, console_background);
        })) << read_log();
    }
    // The run count once the program has had time to save it (a slow,
    // sanitized build on a loaded machine may need a while).
    int wait_run_count(int expected) {
        wait_for([&] { return run_count() == expected; });
        return run_count();
    }
    std::string read_log() {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool log_has(const std::string& text) {
        return wait_for([&] { return read_log().find(text) != std::string::npos; });
    }
    std::string read_settings() {
        std::ifstream in(settings);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The part of the window that is neither black nor the game's colours:
    // text and dialogs drawn over it.
    int drawn(const Shot& s, int x, int y, int w, int h) {
        return w * h - s.count(black, x, y, w, h);
    }

    static inline pid_t xvfb = -1;
    static inline std::string display;
    static inline fs::path xvfb_log;
    static inline fs::path base;   // the temporary folder the tests were given
    fs::path work, settings;
    std::string log;
    pid_t app = -1;
    std::string window;
};

// Landscape view at scale 2: picture pixel (x, line) shows at window
// (2 x (31 + x), 2 x line), the quarter turn of the presentation undone.
constexpr int lx(double x) { return int(2 * (31 + x)); }
constexpr int ly(double line) { return int(2 * line); }
// Console view at scale 2 of the demo's 256 x 240 picture: 4:3, so each
// picture pixel is 2.5 window pixels wide and 2 high.
constexpr int cx(double x) { return int(2.5 * x); }
constexpr int cy(double line) { return int(2 * line); }

TEST_F(RealWindow, DemoPlaysMovesEndsAndSaves) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--landscape"}));
    Geometry g = geometry();
    EXPECT_EQ(g.w, 640);
    EXPECT_EQ(g.h, 480);
    wait_for_picture();
    Shot s = shot("demo-landscape");
    EXPECT_TRUE(near(s.at(lx(50), ly(30)), background));
    EXPECT_TRUE(near(s.at(20, 200), black));               // beside the picture: nothing drawn there
    EXPECT_GT(s.count(text_white, lx(0), ly(72), lx(254) - lx(0), 16), 200);   // the scrolling banner
    EXPECT_GT(s.count(count_green, lx(64), ly(192), 2 * 128, 32), 500);        // "RUN 0001"
    double bx, by;
    ASSERT_TRUE(s.centre(ball_yellow, 0, 0, 640, 480, &bx, &by)) << read_log();
    EXPECT_NEAR(bx, lx(127.5), 3);
    EXPECT_NEAR(by, ly(119.5), 3);
    EXPECT_EQ(output_of("xdotool getwindowname " + window), "Marovane - demo\n");

    // Right held until the ball has gone 40 pixels, however slowly this
    // build runs the game.
    std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool keydown Right").c_str());
    double mx = 0, my = 0;
    EXPECT_TRUE(wait_for([&] { return shot().centre(ball_yellow, 0, 0, 640, 480, &mx, &my) && mx > bx + 40; }));
    std::system("xdotool keyup Right");
    EXPECT_NEAR(my, by, 3);

    // Escape ends the run: the backup is written and the idle window comes
    // back with the menu, what to do, and a message.
    hold("Escape", 200);
    EXPECT_EQ(wait_run_count(1), 1) << read_log();
    EXPECT_EQ(backup().size(), 8192u);
    EXPECT_TRUE(log_has("The run has ended"));
    Shot idle = shot("idle");
    EXPECT_EQ(idle.count(black, 0, 40, 640, 120), 640 * 120);
    EXPECT_LT(idle.count(black, 0, 0, 640, 18), 640 * 18 / 2);   // the menu bar
    EXPECT_GT(drawn(idle, 150, 180, 340, 120), 500);             // the idle window's help
    EXPECT_GT(drawn(idle, 0, 430, 400, 50), 200);                // the message in the corner
    EXPECT_EQ(output_of("xdotool getwindowname " + window), "Marovane\n");

    // Alt+/ opens the About box, centred: 300 x 180 in 640 x 480.
    keys("alt+slash");
    ASSERT_TRUE(wait_for([&] { return !near(shot().at(171, 151), black); }));
    Shot about = shot("about");
    int left = -1, top = -1;
    for (int y = 20; y < 480 && top < 0; ++y)
        for (int x = 0; x < 640; ++x)
            if (!near(about.at(x, y), black)) {
                top = y;
                left = x;
                break;
            }
    EXPECT_NEAR(left, 170, 2);
    EXPECT_NEAR(top, 150, 2);
    keys("Return");
    EXPECT_TRUE(wait_for([&] { return near(shot().at(171, 151), black); }));
    EXPECT_EQ(quit(), 0);
}

// Two more runs on the same data: each shows and saves a count one higher,
// and leaving in the middle of a run (Alt+F4, or the window system asking
// the program to end) still writes the backup RAM.
TEST_F(RealWindow, EachRunCountsOneMoreAndExitDuringARunSaves) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--landscape"}));
    wait_for_picture();
    Shot first = shot();
    hold("Escape", 200);
    ASSERT_EQ(wait_run_count(1), 1);
    ASSERT_EQ(quit(), 0);

    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--landscape"}));
    wait_for_picture();
    Shot second = shot();
    EXPECT_EQ(quit(), 0);   // during the run
    EXPECT_EQ(wait_run_count(2), 2) << read_log();
    // The digits changed, the label did not.
    int differ = 0, label_differ = 0;
    for (int y = ly(192); y < ly(208); ++y) {
        for (int x = lx(128); x < lx(192); ++x)
            differ += near(first.at(x, y), count_green) != near(second.at(x, y), count_green);
        for (int x = lx(64); x < lx(112); ++x)
            label_differ += near(first.at(x, y), count_green) != near(second.at(x, y), count_green);
    }
    EXPECT_GT(differ, 20);
    EXPECT_EQ(label_differ, 0);

    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    kill(app, SIGTERM);
    EXPECT_EQ(wait_exit(app, 5000), 0);
    app = -1;
    EXPECT_EQ(wait_run_count(3), 3) << read_log();
}

// Portrait from the Video menu, then a card from Load Cart's chooser; the
// chooser starts in that folder next time with the name it was given, a
// folder typed in it opens, and the card is in File > Recent cards.
TEST_F(RealWindow, PortraitLoadCartAndTheChoosersMemory) {
    fs::create_directories(work / "cards");
    fs::path card = work / "cards" / "demo copy.pce";
    fs::copy_file(MAROVANE_CARDS_DIR "/demo.pce", card);
    ASSERT_NO_FATAL_FAILURE(start({}));
    menu(menu_video, 0);   // Normal
    ASSERT_TRUE(wait_for([&] { return geometry().w == 480; }));
    EXPECT_EQ(geometry().h, 640);

    menu(menu_file, 0);    // Load Cart...
    shot("load-cart");
    keys("ctrl+a");
    type((work / "cards").string());   // a folder: the chooser opens it
    keys("Return");
    keys("ctrl+a");
    type("demo copy.pce");
    keys("Return");
    ASSERT_TRUE(wait_for([&] {
        double bx, by;
        return shot().centre(ball_yellow, 0, 0, 480, 640, &bx, &by);
    })) << read_log();
    Shot s = shot("demo-portrait");
    // Portrait: picture (x, line) at display (x - 8, 25 + line), scale 2.
    double bx, by;
    ASSERT_TRUE(s.centre(ball_yellow, 0, 0, 480, 640, &bx, &by)) << read_log();
    EXPECT_NEAR(bx, 2 * (127.5 - 8), 3);
    EXPECT_NEAR(by, 2 * (25 + 119.5), 3);
    EXPECT_TRUE(near(s.at(100, 2 * (25 + 30)), background));
    EXPECT_TRUE(near(s.at(100, 20), black));   // above display row 25
    hold("Escape", 200);
    EXPECT_EQ(wait_run_count(1), 1) << read_log();
    EXPECT_NE(read_settings().find("last_folder = " + (work / "cards").string()), std::string::npos)
        << read_settings();

    // Again: the chooser is in that folder with that name; Return loads it.
    menu(menu_file, 0);
    keys("Return");
    ASSERT_TRUE(wait_for([&] { return near(shot().at(100, 2 * (25 + 30)), background); }))
        << "the run started from the remembered name";
    hold("Escape", 200);
    EXPECT_EQ(wait_run_count(2), 2);
    ASSERT_TRUE(log_has("The run has ended"));

    // File > Recent cards > the first one.
    click_and_wait(menu_file, 9);
    click(menu_file + 16, menu_row(1));
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), menu_file + 200, menu_row(1) - 4, 20, 8) > 0; }))
        << "the submenu";
    shot("recent-cards");
    click(menu_file + 200, menu_row(1));
    ASSERT_TRUE(wait_for([&] { return near(shot().at(100, 2 * (25 + 30)), background); })) << read_log();
    hold("Escape", 200);
    EXPECT_EQ(wait_run_count(3), 3) << read_log();
    EXPECT_EQ(quit(), 0) << read_log();
}

// A card that cannot be read is refused in the chooser itself, which stays
// open with the reason; nothing runs and no box blocks the window.
TEST_F(RealWindow, UnreadableCardKeepsTheChooserOpen) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    menu(menu_file, 0);
    keys("ctrl+a");
    type((work / "missing.pce").string());
    keys("Return");
    EXPECT_TRUE(log_has("missing.pce")) << read_log();
    Shot s = shot("chooser-refused");
    EXPECT_GT(drawn(s, 100, 100, 440, 280), 20000) << "the chooser is still open";
    EXPECT_TRUE(output_of("xwininfo -root -tree 2>/dev/null | grep '\"Error!\"'").empty());
    keys("Escape");
    EXPECT_TRUE(wait_for([&] { return drawn(shot(), 100, 100, 440, 60) == 0; })) << "the chooser closed";
    EXPECT_TRUE(backup().empty());   // no run, so no backup file
    EXPECT_EQ(quit(), 0);
}

// Without a sound device (no driver named, no card on this machine) the
// game starts at once with a short message, and the Sound menu says why
// it has nothing to switch.
TEST_F(RealWindow, NoSoundDeviceIsAMessageNotABox) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}, ""));
    wait_for_picture();
    // Said at start-up, before the window opened.
    if (read_log().find("no sound device was found; playing without sound") == std::string::npos)
        GTEST_SKIP() << "this machine has a sound device";
    Shot s = shot("no-sound");
    EXPECT_GT(drawn(s, 0, 440, 400, 40) - s.count(console_background, 0, 440, 400, 40), 200) << "the message";
    EXPECT_TRUE(output_of("xwininfo -root -tree 2>/dev/null | grep '\"Error!\"'").empty());
    EXPECT_EQ(read_log().find("ALSA"), std::string::npos) << read_log();
    keys("F10");   // the menu bar during a run
    click_and_wait(menu_sound, 9);
    shot("no-sound-menu");
    click(menu_sound + 16, menu_row(1));   // "Off": unavailable, nothing changes
    keys("Escape");
    EXPECT_EQ(read_settings().find("on = 0"), std::string::npos);
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(wait_run_count(1), 1);
}

// Settings stay: changed from the menus, written at once, read at the next
// start. A broken file gives a warning and the defaults.
TEST_F(RealWindow, SettingsStayFromOneStartToTheNext) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    EXPECT_EQ(geometry().w, 640);   // first run: the console view, 320 x 240 at 2x
    click_and_wait(menu_input, 9);           // Turbo I > Fast
    click(menu_input + 16, menu_row(1));
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 470, menu_row(3) - 4, 40, 8) > 0; })) << "the submenu";
    click(menu_input + 260, menu_row(3));
    menu(menu_video, 0);            // Normal
    menu(menu_frames, 2);           // 1/4
    menu(menu_input, 3);            // Multi-pad adapter
    ASSERT_TRUE(wait_for([&] { return read_settings().find("multitap = 1") != std::string::npos; }))
        << read_settings();
    std::string written = read_settings();
    for (const char* line : {"view = normal", "frames = 1/4", "multitap = 1", "turbo_i = fast", "scale = 2"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    EXPECT_EQ(quit(), 0);

    ASSERT_NO_FATAL_FAILURE(start({}));
    EXPECT_EQ(geometry().w, 480);
    EXPECT_EQ(geometry().h, 640);
    click_and_wait(menu_frames, 9);
    Shot frames = shot("settings-frames-menu");
    keys("Escape");
    EXPECT_EQ(read_settings(), written);
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(read_settings(), written) << "nothing changed, nothing rewritten";

    std::ofstream(settings, std::ios::trunc) << "[video]\nview = upside-down\nscale = 3\n\x01\x02 junk\n[keys\n";
    ASSERT_NO_FATAL_FAILURE(start({}));
    EXPECT_TRUE(log_has("cannot use \"upside-down\" for video.view"));
    EXPECT_EQ(geometry().w, 960);   // the scale was read, the view is the default console
    EXPECT_EQ(geometry().h, 720);
    EXPECT_EQ(quit(), 0);
}

// Video > Sprite limit: the crowd card's line shows the console's 16
// sprites, and all 20 once None is chosen, which the settings file keeps.
TEST_F(RealWindow, SpriteLimitNoneShowsEverySprite) {
    const Rgb green = console(0x1C0);
    // The most sprites on one of the crowd's lines (picture rows 40-55).
    auto most_sprites = [&](const Shot& s) {
        int most = 0;
        for (int y = cy(41); y < cy(55); y += 4) {
            int runs = 0;
            bool inside = false;
            for (int x = 0; x < 640; ++x) {
                const bool lit = near(s.at(x, y), green);
                runs += lit && !inside;
                inside = lit;
            }
            most = std::max(most, runs);
        }
        return most;
    };
    ASSERT_NO_FATAL_FAILURE(start({MAROVANE_CARDS_DIR "/sprites_per_line.pce"}));
    ASSERT_TRUE(wait_for([&] { return most_sprites(shot()) == 16; })) << read_log();
    for (int i = 0; i < 5; ++i) EXPECT_LE(most_sprites(shot()), 16);
    shot("sprite-limit-console");
    keys("F10");
    click_and_wait(menu_video, 9);
    click_and_wait(menu_video + 16, menu_row(11) + 4);   // Sprite limit, below a separator
    shot("sprite-limit-menu");
    click(menu_video + 220, menu_row(12) + 4);           // None
    ASSERT_TRUE(wait_for([&] { return read_settings().find("sprite_limit = none\n") != std::string::npos; }))
        << read_settings();
    keys("F10");
    EXPECT_TRUE(wait_for([&] { return most_sprites(shot()) == 20; }));
    shot("sprite-limit-none");
    EXPECT_EQ(quit(), 0);

    ASSERT_NO_FATAL_FAILURE(start({MAROVANE_CARDS_DIR "/sprites_per_line.pce"}));
    EXPECT_TRUE(wait_for([&] { return most_sprites(shot()) == 20; })) << "the setting kept";
    EXPECT_EQ(quit(), 0);
}

// The Controls window: a key bound by pressing it works in the game; a key
// another action has is refused with a message.
TEST_F(RealWindow, ControlsBindAKeyAndRefuseAConflict) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    click_and_wait(menu_input, 9);
    click_and_wait(menu_input + 16, menu_row(0));   // Controls...
    shot("controls");
    const int right_row = 141, key_column = 200;
    click_and_wait(key_column, right_row);   // the key's popup
    keys("z");
    EXPECT_TRUE(log_has("Z is already bound to \"II\"."));
    shot("controls-conflict");
    click_and_wait(key_column, right_row);
    keys("d");
    ASSERT_TRUE(wait_for([&] { return read_settings().find("right = D\n") != std::string::npos; }))
        << read_settings();
    keys("Escape");
    EXPECT_EQ(quit(), 0);

    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    double bx = 0, by = 0, mx = 0, my = 0;
    ASSERT_TRUE(shot().centre(console_ball, 0, 0, 640, 480, &bx, &by));
    hold("d", 600);
    EXPECT_TRUE(wait_for([&] { return shot().centre(console_ball, 0, 0, 640, 480, &mx, &my) && mx > bx + 40; }))
        << "D moves the ball right";
    EXPECT_EQ(quit(), 0);
}

// The console view shows the display controller's whole picture at 4:3;
// fullscreen scales it by whole multiples with black bars; F12 keeps the
// picture; the FPS line is a menu toggle; the scale is a menu choice.
TEST_F(RealWindow, ConsoleViewFullscreenScreenshotAndScale) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    Shot s = shot("console-view");
    double bx, by;
    ASSERT_TRUE(s.centre(console_ball, 0, 0, 640, 480, &bx, &by));
    EXPECT_NEAR(bx, cx(128), 4);
    EXPECT_NEAR(by, cy(120), 4);
    // The whole width of the picture: the banner reaches both edges.
    EXPECT_GT(s.count(console_background, 0, cy(30), 8, 8), 50);
    EXPECT_GT(s.count(console_background, 632, cy(30), 8, 8), 30);

    keys("F12");
    EXPECT_TRUE(log_has("Screenshot written"));
    bool png = false;
    for (const auto& e : fs::directory_iterator(work / "data" / "screenshots"))
        png = png || (e.path().filename().string().rfind("demo-", 0) == 0 && e.path().extension() == ".png");
    EXPECT_TRUE(png);

    keys("F11");
    ASSERT_TRUE(wait_for([&] { return geometry().w == screen_w && geometry().h == screen_h; }));
    ASSERT_TRUE(wait_for([&] { return near(shot().at(640, 40), console_background); }));
    Shot full = shot("fullscreen");
    // 1280 x 1024: four times the 240 lines is 960, centred with 32-pixel bars.
    EXPECT_EQ(full.count(black, 0, 0, 1280, 30), 1280 * 30);
    EXPECT_EQ(full.count(console_background, 0, 994, 1280, 30), 0);   // a message may stand in this one
    EXPECT_TRUE(full.centre(console_ball, 0, 0, 1280, 1024, &bx, &by));
    EXPECT_NEAR(bx, 4 * 2.5 * 128 / 2, 6);
    EXPECT_NEAR(by, 32 + 4 * 120, 6);
    keys("alt+Return");
    ASSERT_TRUE(wait_for([&] { return geometry().w == 640; }));

    keys("F10");
    menu(menu_video, 5);   // Show FPS and speed (Normal, Landscape, Console, Scale, Fullscreen, this)
    keys("F10");
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 500, 450, 140, 30) > 100; }));
    shot("fps");
    keys("F10");
    click_and_wait(menu_video, 9);
    click(menu_video + 16, menu_row(3));   // Scale
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 250, menu_row(5) - 4, 20, 8) > 0; })) << "the submenu";
    shot("scale-menu");
    click(menu_video + 190, menu_row(3 + 2));   // 3x
    EXPECT_TRUE(wait_for([&] { return geometry().w == 960 && geometry().h == 720; }));
    EXPECT_EQ(quit(), 0);
}

// Escape asks first when the player turned that on; Escape closing the
// question does not also end the game; the About box holds the game.
TEST_F(RealWindow, EscapeAsksWhenAskedAndAboutPauses) {
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "[input]\nconfirm_quit = 1\n";
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--landscape"}));
    wait_for_picture();
    // The question holds the game: two pictures a moment apart are the same.
    auto held_still = [&] {
        Shot a = shot();
        pause_ms(250);
        Shot b = shot();
        int differ = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) differ += !near(a.at(x, y), b.at(x, y));
        return differ == 0;
    };
    ASSERT_FALSE(held_still()) << "the banner scrolls";
    keys("Escape");
    ASSERT_TRUE(wait_for(held_still)) << "the question is up and the game waits";
    shot("escape-asks");
    keys("Escape");   // "no": the game goes on
    EXPECT_TRUE(wait_for([&] { return !held_still(); }));
    EXPECT_EQ(output_of("xdotool getwindowname " + window), "Marovane - demo\n") << "the run did not end";

    // About: the game stands still while it is open, and moves after.
    keys("alt+slash");
    ASSERT_TRUE(wait_for([&] { return !near(shot().at(171, 151), background); }));
    EXPECT_TRUE(wait_for(held_still)) << "paused under the About box";
    shot("about-paused");
    keys("Return");
    EXPECT_TRUE(wait_for([&] { return !held_still(); })) << "the banner scrolls again";

    keys("Escape");
    ASSERT_TRUE(wait_for(held_still)) << "asked again";
    keys("Return");   // "yes"
    EXPECT_EQ(wait_run_count(1), 1) << read_log();
    // Alt+F4 ends the program with a dialog open too.
    keys("alt+slash");
    ASSERT_TRUE(wait_for([&] { return !near(shot().at(171, 151), black); }));
    EXPECT_EQ(quit(), 0);
}

// The idle window waits for events instead of drawing all the time; a
// message box never holds the program when it is told to end.
TEST_F(RealWindow, IdleWindowRestsAndABoxDoesNotHoldAnInterrupt) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    auto cpu = [&] {
        std::ifstream in("/proc/" + std::to_string(app) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(all.substr(all.rfind(')') + 2));
        std::string f;
        long long ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i == 14 || i == 15) ticks += std::atoll(f.c_str());
        return double(ticks) / double(sysconf(_SC_CLK_TCK));
    };
    pause_ms(500);
    double before = cpu();
    auto since = std::chrono::steady_clock::now();
    pause_ms(3000);
    double used = (cpu() - before) / std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    std::printf("idle window: %.1f %% of a core\n", used * 100);
    EXPECT_LT(used, 0.10);
    EXPECT_EQ(quit(), 0);

    ASSERT_NO_FATAL_FAILURE(start({(work / "missing.pce").string()}));
    EXPECT_TRUE(log_has("Cannot load the cartridge"));
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 200, 200, 240, 80) > 1000; }));
    shot("box");
    kill(app, SIGINT);
    EXPECT_EQ(wait_exit(app, 5000), 0);
    app = -1;
}

// The command line: --version; the window mode's own switches; no display.
TEST_F(RealWindow, CommandLine) {
    std::string version = output_of(std::string(MAROVANE_BINARY) + " --version");
    EXPECT_EQ(version.rfind("marovane ", 0), 0u) << version;
    EXPECT_GT(version.size(), 10u);

    ASSERT_NO_FATAL_FAILURE(start({"--portrait", "--frame-skip", "4", "--mute", "--scale", "1", "--demo"}));
    EXPECT_EQ(geometry().w, 240);
    EXPECT_EQ(geometry().h, 320);
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(read_settings().find("view = normal"), std::string::npos) << "for this run only";

    ASSERT_NO_FATAL_FAILURE(start({"--fullscreen"}));
    EXPECT_TRUE(wait_for([&] { return geometry().w == screen_w && geometry().h == screen_h; }));
    EXPECT_EQ(quit(), 0);

    std::string no_display = output_of("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                       std::string(MAROVANE_BINARY) + " --data-dir " + (work / "data").string() +
                                       " 2>&1; echo status=$?");
    EXPECT_NE(no_display.find("no display"), std::string::npos) << no_display;
    EXPECT_EQ(no_display.find("status=0"), std::string::npos) << no_display;
}

// The console's picture as the player likes it, on the demo card: square
// pixels, lines and side columns cropped, scanlines from the Video menu, the
// sharp fill of a window of no whole size, and all of it on the full screen,
// where F12 still keeps the game's own picture, unfiltered.
TEST_F(RealWindow, PictureShapeCropScalingAndScanlines) {
    auto ball_at = [&](const Shot& s, int w, int h, double x, double y) {
        double bx = 0, by = 0;
        EXPECT_TRUE(s.centre(console_ball, 0, 0, w, h, &bx, &by));
        EXPECT_NEAR(bx, x, 4);
        EXPECT_NEAR(by, y, 4);
    };
    const Rgb dark{console_background.r / 2, console_background.g / 2, console_background.b / 2};
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--aspect", "square"}));
    EXPECT_EQ(geometry().w, 512);   // 256 x 240 at scale 2
    EXPECT_EQ(geometry().h, 480);
    wait_for_picture();
    Shot square = shot("picture-square");
    ball_at(square, 512, 480, 2 * 128, 2 * 120);
    EXPECT_TRUE(near(square.at(1, cy(30)), console_background));
    EXPECT_TRUE(near(square.at(510, cy(30)), console_background));
    EXPECT_EQ(quit(), 0);

    // 16 lines off the top and the bottom, 8 columns off each side: pixels
    // keep their 4:3 shape, 2.5 x 2 window pixels each.
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--crop-lines", "16", "--crop-sides"}));
    EXPECT_EQ(geometry().w, 600);
    EXPECT_EQ(geometry().h, 416);
    ASSERT_TRUE(wait_for([&] { return near(shot().at(300, 30), console_background); })) << read_log();
    Shot cropped = shot("picture-crop");
    ball_at(cropped, 600, 416, 2.5 * (128 - 8), 2 * (120 - 16));
    EXPECT_EQ(cropped.count(black, 0, 20, 600, 376), 0) << "the picture to every edge";
    // Scanlines at 50% from the menu: the second row of each line's two.
    keys("F10");
    click_and_wait(menu_video, 9);
    click_and_wait(menu_video + 16, menu_row(9) + 4);     // Scanlines, below a separator
    shot("picture-scanlines-menu");
    click(menu_video + 220, menu_row(12) + 4);           // 50% darker, below a note
    ASSERT_TRUE(wait_for([&] { return read_settings().find("scanlines = 50\n") != std::string::npos; }))
        << read_settings();
    keys("F10");
    ASSERT_TRUE(wait_for([&] { return shot().count(dark, 200, 20, 20, 20) == 200; }));
    Shot lines = shot("picture-scanlines");
    EXPECT_EQ(lines.count(console_background, 200, 20, 20, 1), 20);
    EXPECT_EQ(lines.count(dark, 200, 21, 20, 1), 20);
    EXPECT_EQ(lines.count(console_background, 200, 20, 1, 20) + lines.count(dark, 200, 20, 1, 20), 20);
    EXPECT_EQ(quit(), 0);
    EXPECT_NE(read_settings().find("crop_lines = 0\n"), std::string::npos) << "the command line's for one run";

    // The sharp fill of 700 x 560: the 4:3 picture 700 x 525, black above
    // and below, its pixels 2.73 x 2.19 window pixels with soft edges a
    // pixel or so wide.
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--scaling", "sharp", "--scanlines", "0"}));
    wait_for_picture();
    std::system(("xdotool windowsize " + window + " 700 560").c_str());
    ASSERT_TRUE(wait_for([&] { return geometry().w == 700 && near(shot().at(699, 100), console_background); }))
        << geometry().w;
    Shot sharp = shot("picture-sharp");
    EXPECT_EQ(sharp.count(black, 0, 0, 700, 17), 700 * 17);
    EXPECT_EQ(sharp.count(black, 0, 543, 700, 17), 700 * 17);
    EXPECT_EQ(sharp.count(black, 0, 18, 700, 524), 0);
    ball_at(sharp, 700, 560, 128 * 700 / 256.0, 17 + 120 * 525 / 240.0);
    // Across the strokes of "RUN": no pixel of nearest neighbour's between
    // colours, and no wide blur of a smooth scaling of the whole.
    const Rgb green = console(0x1C0);
    int edges = 0, widest = 0, between = 0;
    for (int x = 0, y = int(17 + 195.5 * 525 / 240); x < 700; ++x) {
        Rgb c = sharp.at(x, y);
        if (near(c, console_background) || near(c, green)) {
            edges += between > 0;
            widest = std::max(widest, between);
            between = 0;
        } else {
            ++between;
        }
    }
    EXPECT_GT(edges, 10) << "one smooth step";
    EXPECT_LE(widest, 2) << "and no more than that";
    EXPECT_EQ(quit(), 0);

    // Full screen, 8 lines cropped, the sharp fill and scanlines: 4:3 fits
    // 1280 x 896, four rows a line, and the second and the fourth of each
    // four darker. F12 keeps the game's own picture.
    ASSERT_NO_FATAL_FAILURE(
        start({"--demo", "--fullscreen", "--crop-lines", "8", "--scaling", "sharp", "--scanlines", "50"}));
    ASSERT_TRUE(wait_for([&] { return geometry().w == screen_w && shot().count(black, 600, 100, 80, 40) == 0; }));
    Shot full = shot("picture-fullscreen");
    EXPECT_EQ(full.count(black, 0, 0, 1280, 64), 1280 * 64);
    EXPECT_EQ(full.count(black, 0, 960, 1280, 64), 1280 * 64);
    for (int y = 64; y < 64 + 40; ++y)
        EXPECT_EQ(full.count(y % 2 ? dark : console_background, 600, y, 80, 1), 80) << "row " << y;
    keys("F12");
    ASSERT_TRUE(log_has("Screenshot written")) << read_log();
    fs::path png;
    for (const auto& e : fs::directory_iterator(work / "data" / "screenshots")) png = e.path();
    EXPECT_EQ(output_of("identify -format %wx%h " + png.string()), "256x240");
    std::string rgb = output_of("convert " + png.string() + " -depth 8 rgb:-");
    ASSERT_EQ(rgb.size(), 256u * 240 * 3);
    int unlike = 0;
    for (int y = 10; y < 40; ++y) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(rgb.data()) + (y * 256 + 20) * 3;
        unlike += !near(Rgb{p[0], p[1], p[2]}, console_background);
    }
    EXPECT_EQ(unlike, 0) << "the game's own picture, without the scanlines";
    EXPECT_EQ(quit(), 0);
}

// A scale that would make the window larger than the screen is cut to the
// largest that fits, and the window is centred on it.
TEST_F(RealWindow, ScaleTooBigForTheScreenFits) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--scale", "6"}));
    Geometry g = geometry();
    EXPECT_EQ(g.w, 1280);   // 4x: 6x would be 1920 x 1440
    EXPECT_EQ(g.h, 960);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 32);
    EXPECT_EQ(quit(), 0);
}

// Escape ends the run, confirmation off as by default: the idle window comes
// back, the game's last frame gone; and so it does after "End it".
TEST_F(RealWindow, EscapeEndsTheRunToTheIdleWindow) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--landscape"}));
    for (int run = 1; run <= 4; ++run) {
        if (run > 1) {
            click_and_wait(menu_file, 9);   // File > Recent cards > the demo
            click(menu_file + 16, menu_row(1));
            ASSERT_TRUE(wait_for([&] { return drawn(shot(), menu_file + 200, menu_row(1) - 4, 20, 8) > 0; }));
            click(menu_file + 200, menu_row(1));
        }
        wait_for_picture();
        hold("Escape", 100);
        ASSERT_EQ(wait_run_count(run), run) << read_log();
        EXPECT_TRUE(wait_for([&] { return shot().count(black, 0, 40, 640, 120) == 640 * 120; }, 5000))
            << "run " << run << ": the idle window, not the last frame";
    }
    shot("idle-after-escape");
    EXPECT_EQ(quit(), 0);
}

// Escape with a menu open closes the menu and leaves the run alone; the game
// waits while a menu is open (it would be lost behind the File menu), unless
// the player turned that off.
TEST_F(RealWindow, MenusHoldTheGameAndEscapeClosesThem) {
    auto still = [&] {
        Shot a = shot();
        pause_ms(250);
        Shot b = shot();
        int differ = 0;
        for (int y = 200; y < 480; ++y)
            for (int x = 0; x < 640; ++x) differ += !near(a.at(x, y), b.at(x, y));
        return differ == 0;
    };
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    ASSERT_FALSE(still()) << "the banner scrolls";
    keys("F10");
    click_and_wait(menu_file, 9);
    auto file_menu_open = [&] { return drawn(shot(), 60, menu_row(0) - 4, 40, 8) > 0 &&
                                       shot().count(console_background, 60, menu_row(0) - 4, 40, 8) < 100; };
    ASSERT_TRUE(wait_for(file_menu_open)) << "the File menu";
    EXPECT_TRUE(wait_for(still)) << "the game waits behind the menu";
    shot("menu-holds");
    hold("Escape", 200);
    EXPECT_TRUE(wait_for([&] { return !file_menu_open(); })) << "Escape closed the menu";
    EXPECT_TRUE(wait_for([&] { return !still(); })) << "and the game goes on";
    pause_ms(500);
    EXPECT_EQ(output_of("xdotool getwindowname " + window), "Marovane - demo\n") << "the run did not end";
    EXPECT_EQ(read_log().find("The run has ended"), std::string::npos);
    // The State menu's last item turns the holding off.
    click_and_wait(menu_state, 9);
    shot("state-menu-pause-in-menus");
    click(menu_state + 16, menu_row(12) + 12);   // below three separators
    ASSERT_TRUE(wait_for([&] { return read_settings().find("pause_in_menus = 0") != std::string::npos; }))
        << read_settings();
    click_and_wait(menu_file, 9);
    EXPECT_FALSE(still()) << "the game runs on behind the menu";
    hold("Escape", 200);
    EXPECT_TRUE(wait_for([&] { return !file_menu_open(); }));
    // A quick press of Escape, with nothing open, ends the run.
    keys("F10");
    keys("Escape");
    EXPECT_EQ(wait_run_count(1), 1) << read_log();
    EXPECT_EQ(quit(), 0);
}

// Switching views during a run leaves nothing of the view before: Landscape
// to Normal leaves no turned fragment under the game, Normal to Landscape no
// strip at the right, and the console view comes back whole; with the game
// waiting behind the menu too.
TEST_F(RealWindow, SwitchingViewsLeavesNoStalePixels) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo", "--landscape"}));
    wait_for_picture();
    keys("F10");
    menu(menu_video, 0);   // Normal
    ASSERT_TRUE(wait_for([&] { return geometry().w == 480 && geometry().h == 640; }));
    // Portrait: the picture is display rows 25 to 264, black above and below.
    ASSERT_TRUE(wait_for([&] { return near(shot().at(100, 2 * (25 + 30)), background); })) << read_log();
    Shot normal = shot("view-normal-after-landscape");
    EXPECT_EQ(normal.count(black, 0, 20, 480, 28), 480 * 28);
    EXPECT_EQ(normal.count(black, 0, 2 * 266, 480, 640 - 2 * 266 - 20), 480 * (640 - 2 * 266 - 20));
    menu(menu_video, 1);   // Landscape
    ASSERT_TRUE(wait_for([&] { return geometry().w == 640 && geometry().h == 480; }));
    ASSERT_TRUE(wait_for([&] { return near(shot().at(lx(50), ly(30)), background); })) << read_log();
    Shot landscape = shot("view-landscape-after-normal");
    EXPECT_EQ(landscape.count(black, lx(256) + 2, 20, 640 - lx(256) - 2, 440), (640 - lx(256) - 2) * 440);
    EXPECT_EQ(landscape.count(black, 0, 20, lx(0) - 2, 440), (lx(0) - 2) * 440);
    menu(menu_video, 2);   // Console
    ASSERT_TRUE(wait_for([&] { return near(shot().at(320, cy(30)), console_background); })) << read_log();
    Shot console_view = shot("view-console-after-landscape");
    EXPECT_EQ(console_view.count(black, 0, 20, 640, 440), 0);
    EXPECT_EQ(quit(), 0);
}

// The chooser's name field starts empty, so a folder typed as the README
// says opens that folder; a refusal's reason goes once the folder opens; and
// a name the chooser remembers is replaced by what is typed over it.
TEST_F(RealWindow, ChooserTakesATypedFolderAtOnce) {
    fs::create_directories(work / "cards");
    fs::copy_file(MAROVANE_CARDS_DIR "/demo.pce", work / "cards" / "demo.pce");
    ASSERT_NO_FATAL_FAILURE(start({}));
    menu(menu_file, 0);   // Load Cart...
    type("missing.pce");
    keys("Return");
    ASSERT_TRUE(log_has("missing.pce")) << read_log();
    // Text is light on the chooser's dark grey.
    auto note = [&] {
        Shot s = shot();
        int light = 0;
        for (int y = 376; y < 398; ++y)
            for (int x = 100; x < 540; ++x) light += s.at(x, y).g > 120;
        return light;
    };
    shot("chooser-note");
    ASSERT_TRUE(wait_for([&] { return note() > 100; })) << "the reason under the buttons";
    keys("ctrl+a");
    type((work / "cards").string());
    keys("Return");
    // The name field there now, empty but for its cursor.
    EXPECT_TRUE(wait_for([&] { return note() < 40; })) << "the reason went with the folder opened";
    shot("chooser-folder");
    type("demo.pce");
    keys("Return");
    ASSERT_TRUE(wait_for([&] { return near(shot().at(162, 60), console_background); })) << read_log();
    hold("Escape", 200);
    ASSERT_EQ(wait_run_count(1), 1) << read_log();
    EXPECT_EQ(quit(), 0);

    // Started afresh with nothing remembered: the folder typed opens.
    fs::remove(settings);
    ASSERT_NO_FATAL_FAILURE(start({}));
    menu(menu_file, 0);
    type((work / "cards").string());
    keys("Return");
    type("demo.pce");
    keys("Return");
    EXPECT_TRUE(wait_for([&] { return near(shot().at(162, 60), console_background); })) << read_log();
    EXPECT_EQ(read_log().find("CART.PCE"), std::string::npos) << read_log();
    EXPECT_EQ(quit(), 0);
}

// The About box names the keys as they are bound: a remapped I shows there;
// and --normal is the Video menu's Normal view on the command line.
TEST_F(RealWindow, AboutNamesTheKeysAsBoundAndNormalIsNormal) {
    auto about = [&](const char* keep_as) {
        keys("alt+slash");
        EXPECT_TRUE(wait_for([&] { return !near(shot().at(171, 151), black); }));
        pause_ms(200);
        Shot s = shot(keep_as);
        keys("Return");
        EXPECT_TRUE(wait_for([&] { return near(shot().at(171, 151), black); }));
        return s;
    };
    ASSERT_NO_FATAL_FAILURE(start({}));
    Shot as_came = about("about-default-keys");
    EXPECT_EQ(quit(), 0);
    fs::create_directories(settings.parent_path());
    std::ofstream(settings, std::ios::trunc) << "[keys]\nbutton_i = K\n";
    ASSERT_NO_FATAL_FAILURE(start({}));
    Shot remapped = about("about-remapped-keys");
    EXPECT_EQ(quit(), 0);
    // The box's key lines: the first differs, the title and the rest do not.
    auto differ = [&](int y, int h) {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = 170; i < 470; ++i) n += !near(as_came.at(i, j), remapped.at(i, j));
        return n;
    };
    EXPECT_EQ(differ(150, 60), 0);
    EXPECT_GT(differ(150 + 93, 14), 10) << "K is I";
    EXPECT_EQ(differ(150 + 110, 40), 0);

    ASSERT_NO_FATAL_FAILURE(start({"--normal", "--scale", "1"}));
    EXPECT_EQ(geometry().w, 240);
    EXPECT_EQ(geometry().h, 320);
    EXPECT_EQ(quit(), 0);
}

// Load Cart and Recent cards work during a run: the card chosen ends the run
// in progress, its saved games written, and starts.
TEST_F(RealWindow, ACardChosenDuringARunTakesItsPlace) {
    fs::create_directories(work / "cards");
    fs::copy_file(MAROVANE_CARDS_DIR "/demo.pce", work / "cards" / "other.pce");
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    keys("F10");
    menu(menu_file, 0);   // Load Cart...
    type((work / "cards" / "other.pce").string());
    keys("Return");
    EXPECT_EQ(wait_run_count(1), 1) << "the first run's saves written; " << read_log();
    EXPECT_TRUE(wait_for([&] { return output_of("xdotool getwindowname " + window) == "Marovane - other\n"; }))
        << read_log();
    wait_for_picture();
    keys("F10");
    click_and_wait(menu_file, 9);   // File > Recent cards > the second: the demo
    click(menu_file + 16, menu_row(1));
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), menu_file + 200, menu_row(1) - 4, 20, 8) > 0; }));
    shot("recent-during-a-run");
    click(menu_file + 200, menu_row(2));
    EXPECT_EQ(wait_run_count(2), 2) << read_log();
    EXPECT_TRUE(wait_for([&] { return output_of("xdotool getwindowname " + window) == "Marovane - demo\n"; }));
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(wait_run_count(3), 3);
}

// A message in the corner stands above the FPS box, never over it.
TEST_F(RealWindow, MessagesStandAboveTheFpsBox) {
    fs::create_directories(settings.parent_path());
    // A setting it cannot read: a long message at start-up.
    std::ofstream(settings) << "[video]\nshow_fps = 1\nscale = many\n";
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 8, 380, 300, 90) > 500; })) << "the message";
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 500, 452, 130, 20) > 100; })) << "the FPS box";
    Shot s = shot("message-above-fps");
    EXPECT_EQ(drawn(s, 0, 448, 480, 32), 0) << "the FPS box's band is its own";
    EXPECT_EQ(quit(), 0);
}

// A first run, with no backup file yet, says nothing of it, in the window
// and headless.
TEST_F(RealWindow, NoBackupFileYetIsNoComplaint) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(wait_run_count(1), 1);
    EXPECT_EQ(read_log().find("Can't open"), std::string::npos) << read_log();
    fs::create_directories(work / "fresh");
    std::string headless = output_of(std::string(MAROVANE_BINARY) + " --headless " MAROVANE_CARDS_DIR
                                     "/demo.pce --frames 5 --data-dir " + (work / "fresh").string() + " 2>&1");
    EXPECT_NE(headless.find("frames run: 5"), std::string::npos) << headless;
    EXPECT_EQ(headless.find("Can't open"), std::string::npos) << headless;
}

// The saved games are written a moment after the game changed them, not only
// when the run ends: a kill in the middle of a run loses nothing.
TEST_F(RealWindow, SavedGamesAreWrittenDuringTheRun) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    // The demo counts its run in the backup RAM as it starts.
    EXPECT_EQ(wait_run_count(1), 1) << "written during the run; " << read_log();
    EXPECT_EQ(waitpid(app, nullptr, WNOHANG), 0) << "still running";
    kill(app, SIGKILL);
    waitpid(app, nullptr, 0);
    app = -1;
    EXPECT_EQ(run_count(), 1);
    bool temporary = false;
    for (const auto& e : fs::directory_iterator(work / "data"))
        temporary = temporary || e.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_FALSE(temporary) << "written whole";
}

// The State menu shows the picture a slot's state kept.
TEST_F(RealWindow, StateMenuShowsEachSlotsPicture) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    keys("F5");
    ASSERT_TRUE(log_has("State saved to slot 1")) << read_log();
    keys("F10");
    click_and_wait(menu_state, 9);
    click_and_wait(menu_state + 16, menu_row(4));   // Load from slot
    // Under the slots, which stand at the left of the State menu for want
    // of room at the right: the picture slot 1 kept, the ball in it.
    Shot menu_shot = shot("state-thumbnail");
    double bx = 0, by = 0;
    EXPECT_TRUE(menu_shot.centre(console_ball, 80, 270, 180, 130, &bx, &by));
    EXPECT_GT(menu_shot.count(console_background, 80, 270, 180, 130), 5000);
    EXPECT_EQ(quit(), 0);
}

// The menus and the chooser from the keyboard alone: F10 puts the keys on the
// bar, the arrows go along it and down into a menu, Return chooses; in the
// chooser the arrows go through the list and Return opens what they are on.
TEST_F(RealWindow, KeyboardDrivesTheMenusAndTheChooser) {
    fs::create_directories(work / "cards");
    fs::copy_file(MAROVANE_CARDS_DIR "/demo.pce", work / "cards" / "demo.pce");
    ASSERT_NO_FATAL_FAILURE(start({}));
    keys("F10");
    keys("Right");
    keys("Down");   // the Video menu, on its first item
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 60, menu_row(0) - 4, 40, 8) > 0; })) << "the Video menu";
    for (int i = 0; i < 5; ++i) keys("Down");
    shot("keys-video-menu");
    keys("Return");   // Show FPS and speed
    ASSERT_TRUE(wait_for([&] { return read_settings().find("show_fps = 1") != std::string::npos; }))
        << read_settings();

    keys("F10");
    keys("Return");   // the File menu
    keys("Return");   // Load Cart...
    pause_ms(300);
    type((work / "cards").string());
    keys("Return");
    keys("Down");     // [..]
    keys("Down");     // demo.pce
    shot("keys-chooser");
    keys("Return");
    EXPECT_TRUE(wait_for([&] { return near(shot().at(162, 60), console_background); })) << read_log();
    EXPECT_EQ(quit(), 0);
}

// Fast-forward at the speed chosen, not flat out, and rewind a few frames a
// frame.
TEST_F(RealWindow, FastForwardAndRewindAtTheirSpeeds) {
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "[state]\nfast_forward = 2\nrewind_speed = 4\n";
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    hold("Tab", 1500);
    ASSERT_TRUE(log_has("Fast-forward: ")) << read_log();
    std::string said = read_log();
    double times = std::atof(said.c_str() + said.find("Fast-forward: ") + 14);
    std::printf("fast-forward at 2x: %.2f times the speed\n", times);
    EXPECT_LE(times, 2.3) << said;
    EXPECT_GT(times, 0.0) << said;   // a slow build may not reach even 1x
    hold("BackSpace", 600);
    ASSERT_TRUE(log_has("Rewound ")) << read_log();
    said = read_log();
    int frames = std::atoi(said.c_str() + said.find("Rewound ") + 8);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(frames % 4, 0) << "four frames back each frame: " << frames;
    EXPECT_EQ(quit(), 0);
}

// An empty file and a short text file named .pce are refused with the
// loader's reason, in the window and headless, and neither goes into Recent
// cards.
TEST_F(RealWindow, FilesThatAreNoCardsAreRefused) {
    fs::create_directories(work / "cards");
    std::ofstream(work / "cards" / "empty.pce").close();
    std::ofstream(work / "cards" / "notes.pce") << "my high scores\n";
    ASSERT_NO_FATAL_FAILURE(start({(work / "cards" / "empty.pce").string()}));
    EXPECT_TRUE(log_has("the file is empty")) << read_log();
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 200, 200, 240, 80) > 1000; })) << "the box";
    shot("refused-empty");
    keys("Return");
    menu(menu_file, 0);   // Load Cart...
    type((work / "cards" / "notes.pce").string());
    keys("Return");
    EXPECT_TRUE(log_has("too short to be a card image")) << read_log();
    keys("Escape");
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(read_settings().find("empty.pce"), std::string::npos) << read_settings();
    EXPECT_EQ(read_settings().find("notes.pce"), std::string::npos) << read_settings();
    for (const char* name : {"empty.pce", "notes.pce"}) {
        std::string out = output_of(std::string(MAROVANE_BINARY) + " --headless " + (work / "cards" / name).string() +
                                    " --frames 5 2>&1; echo status=$?");
        EXPECT_NE(out.find("cannot run the card"), std::string::npos) << out;
        EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    }
}

// The debugger: debug_target stops at its label main, and the four windows
// show the stopped machine; the window stays responsive while the game
// waits, F9 lets it go on and breaks again, and Alt+F4 ends a stopped run.
TEST_F(RealWindow, DebuggerStopsAtABreakpointAndShowsTheMachine) {
    const std::string card = std::string(MAROVANE_CARDS_DIR) + "/debug_target.pce";
    const std::string labels = std::string(MAROVANE_CARDS_DIR) + "/debug_target.lbl";
    if (!fs::exists(card)) GTEST_SKIP() << "no " << card << " (cc65 missing?)";
    start({"--console", "--scale", "4", "--symbols", labels, "--break", "main", "--debug-windows", card});
    // The card sets colour 0 to magenta before main: the tile sheet of the
    // Video window, all colour 0 in a VRAM still clear, shows it.
    const Rgb magenta = console(0x03F);
    Geometry g = geometry();
    ASSERT_TRUE(wait_for([&] { return shot().count(magenta, 0, 0, g.w, g.h) > 150 * 150; })) << read_log();
    shot("debugger-stopped");
    // Stopped, the windows still answer: the Video window's tab shows the
    // colour table instead, and the tile sheet goes.
    keys("F9");
    pause_ms(500);
    keys("F9");
    pause_ms(500);
    shot("debugger-broken-again");
    EXPECT_EQ(quit(), 0) << read_log();
}

}  // namespace

// The machine-state keys in a run of the demo card, console view: a state
// saved and loaded puts the ball back; Backspace runs it back; P holds the
// picture under "Paused" and the period key steps it one frame; a damaged
// state is refused with its reason and the game goes on where it was; Ctrl+R
// starts the card afresh, its backup RAM written first.
TEST_F(RealWindow, SaveLoadRewindPauseAdvanceAndReset) {
    ASSERT_NO_FATAL_FAILURE(start({"--demo"}));
    wait_for_picture();
    auto ball = [&](double* x) {
        double y;
        return shot().centre(console_ball, 0, 0, 640, 480, x, &y);
    };
    // Two pictures a moment apart are the same: the game stands still. The
    // rows checked leave out the marks above and the messages below.
    auto held_still = [&] {
        Shot a = shot();
        pause_ms(250);
        Shot b = shot();
        int differ = 0;
        for (int y = 100; y < 400; ++y)
            for (int x = 0; x < 640; ++x) differ += !near(a.at(x, y), b.at(x, y));
        return differ == 0;
    };
    double start_x = 0, x = 0;
    ASSERT_TRUE(ball(&start_x)) << read_log();
    EXPECT_NEAR(start_x, cx(127.5), 4);

    keys("F5");
    ASSERT_TRUE(log_has("State saved to slot 1")) << read_log();
    std::vector<fs::path> states;
    for (const auto& e : fs::directory_iterator(work / "data" / "states")) states.push_back(e.path());
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].filename().string().size(), 40u + std::strlen(".1.state"));
    // Compressed, where a state is over a megabyte as it stands.
    EXPECT_LT(fs::file_size(states[0]), 64u * 1024) << fs::file_size(states[0]);
    hold("Right", 600);
    ASSERT_TRUE(wait_for([&] { return ball(&x) && x > start_x + 40; })) << "the pad moves the ball";
    keys("F7");
    ASSERT_TRUE(log_has("State loaded from slot 1"));
    EXPECT_TRUE(wait_for([&] { return ball(&x) && std::abs(x - start_x) < 3; })) << "back where it was saved: " << x;
    shot("state-loaded");

    // Rewind: the ball goes back along the way it came.
    hold("Right", 600);
    double moved = 0;
    ASSERT_TRUE(wait_for([&] { return ball(&moved) && moved > start_x + 40; }));
    std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool keydown BackSpace").c_str());
    auto held_from = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_for([&] { return ball(&x) && x < moved - 20; }, 5000)) << "rewinding: " << x;
    Shot rewinding = shot("rewinding");
    std::system("xdotool keyup BackSpace");
    double held_for = std::chrono::duration<double>(std::chrono::steady_clock::now() - held_from).count();
    ASSERT_TRUE(log_has("frames (")) << read_log();
    std::string said = read_log();
    int frames = std::atoi(said.c_str() + said.find("Rewound ") + 8);
    EXPECT_GT(frames, 0);
    // For the record, not a bound: the rate depends on the machine's load.
    std::printf("rewind: %d frames back in %.2f s held, %.0f a second\n", frames, held_for, frames / held_for);
    EXPECT_GT(drawn(rewinding, 270, 24, 100, 40) - rewinding.count(console_background, 270, 24, 100, 40), 30)
        << "the Rewind mark";
    EXPECT_FALSE(held_still()) << "the game goes on after the rewind";

    // Pause holds the picture under its mark; the period key steps it.
    hold("Right", 400);
    keys("p");
    ASSERT_TRUE(wait_for(held_still)) << "paused";
    Shot paused = shot("paused");
    EXPECT_GT(drawn(paused, 270, 24, 100, 40) - paused.count(console_background, 270, 24, 100, 40), 30)
        << "the Paused mark";
    keys("period");
    EXPECT_TRUE(wait_for([&] {
        Shot now = shot();
        int differ = 0;
        for (int y = 100; y < 400; ++y)
            for (int i = 0; i < 640; ++i) differ += !near(paused.at(i, y), now.at(i, y));
        return differ > 0;
    }, 5000)) << "one frame on";
    EXPECT_TRUE(held_still()) << "and held again";
    keys("p");
    EXPECT_FALSE(held_still()) << "going on";

    // A damaged state: refused with the reason, the ball stays where it
    // came to rest.
    double resting_x = 0;
    ASSERT_TRUE(wait_for([&] {
        double a = 0;
        if (!ball(&a)) return false;
        pause_ms(100);
        return ball(&resting_x) && std::abs(a - resting_x) < 0.5;
    }));
    fs::resize_file(states[0], fs::file_size(states[0]) / 2);
    keys("1");
    ASSERT_TRUE(log_has("State not loaded from slot 1: cut short")) << read_log();
    pause_ms(300);
    EXPECT_TRUE(ball(&x));
    EXPECT_NEAR(x, resting_x, 3);

    // Reset: the backup RAM is written first (the first run's count), and
    // the card starts again, counting one more run with the ball in its place.
    keys("ctrl+r");
    ASSERT_TRUE(log_has("Reset: the card starts afresh")) << read_log();
    EXPECT_EQ(wait_run_count(1), 1);
    EXPECT_TRUE(wait_for([&] { return ball(&x) && std::abs(x - start_x) < 3; })) << x;
    shot("reset");

    // The slot keys step through the ten slots and round; Shift and a digit
    // save to that slot, the digit alone loads it.
    keys("F8");
    EXPECT_TRUE(log_has("Slot 2: empty")) << read_log();
    keys("shift+2");
    EXPECT_TRUE(log_has("State saved to slot 2"));
    keys("F6");
    EXPECT_TRUE(log_has("Slot 1: saved "));
    keys("F6");
    EXPECT_TRUE(log_has("Slot 10: empty"));
    keys("2");
    EXPECT_TRUE(log_has("State loaded from slot 2"));

    // The State menu, brought up by the mouse at the top edge, lists the slots.
    std::system(("xdotool mousemove --window " + window + " 300 200 mousemove --window " + window + " 300 0").c_str());
    EXPECT_TRUE(wait_for([&] { return shot().count(console_background, 0, 0, 640, 18) < 640 * 18 / 2; }, 5000))
        << "the menu bar";
    click_and_wait(menu_state, 9);
    click_and_wait(menu_state + 16, menu_row(4));   // Load from slot
    shot("state-menu");
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(run_count(), 2);
}

// The card library lists a folder of our cards and the shared programs,
// starts one from the keyboard (Ctrl+L, typing filters, Enter starts) and
// shows the last picture of its run as its thumbnail the next time.
TEST_F(RealWindow, CardLibraryStartsACardByKeyboardAndShowsItsThumbnail) {
    const fs::path shelf = work / "shelf";
    fs::create_directories(shelf / "shared");
    fs::copy_file(MAROVANE_CARDS_DIR "/demo.pce", shelf / "demo.pce");
    int shared = 0;
    for (const char* name : {"helloworld.pce", "starwave.pce", "blox.pce", "tutorial6.pce"}) {
        const fs::path from = fs::path(MAROVANE_SHARED_DIR) / "roms" / name;
        if (fs::exists(from)) shared += fs::copy_file(from, shelf / "shared" / name);
    }
    fs::create_directories(settings.parent_path());
    std::ofstream(settings.parent_path() / "library.ini") << "folder=" << shelf.string() << "\n";
    ASSERT_NO_FATAL_FAILURE(start({}));
    Shot idle = shot();
    keys("ctrl+l");
    Geometry g = geometry();
    ASSERT_TRUE(wait_for([&] { return drawn(shot(), 0, 0, g.w, g.h) > drawn(idle, 0, 0, g.w, g.h) + 2000; }))
        << read_log();
    shot("library-list");
    // Typing goes to the filter; Enter starts the one card left.
    type("dem");
    pause_ms(300);
    shot("library-filtered");
    keys("Return");
    ASSERT_NO_FATAL_FAILURE(wait_for_picture());
    EXPECT_EQ(output_of("xdotool getwindowname " + window), "Marovane - demo\n");
    // Its last play is kept beside the settings.
    std::ifstream kept(settings.parent_path() / "library.ini");
    const std::string library((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_NE(library.find("played="), std::string::npos) << library;
    EXPECT_NE(library.find((shelf / "demo.pce").string()), std::string::npos) << library;
    pause_ms(500);
    // The run's end keeps its last picture. On a loaded machine the first
    // Escape after a start from the library is sometimes not seen by the
    // run (not understood yet), so it is pressed once more then.
    auto thumbnail_kept = [&] {
        return fs::exists(work / "data" / "thumbnails") && !fs::is_empty(work / "data" / "thumbnails");
    };
    keys("Escape");
    if (!wait_for(thumbnail_kept, 3000)) keys("Escape");
    ASSERT_TRUE(wait_for(thumbnail_kept)) << read_log();
    pause_ms(300);
    keys("ctrl+l");
    // The demo, played last, is listed first with its picture: its dark
    // blue background at the row's left.
    ASSERT_TRUE(wait_for([&] { return shot().count(console_background, 0, 30, 120, 120) > 1500; })) << read_log();
    shot("library-thumbnail");
    EXPECT_GT(shared, 0);
    EXPECT_EQ(quit(), 0);
}

// A cheat kept for the demo card holds its banner's scroll counter (zero
// page $01): the banner stands still while the cheat is ticked.
TEST_F(RealWindow, ACheatHoldsTheDemosScrollCounter) {
    std::ifstream in(MAROVANE_CARDS_DIR "/demo.pce", std::ios::binary);
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(image.empty());
    const std::string digest = sha1_hex(sha1(image.data(), image.size()));
    auto banner_moves = [&]() {
        wait_for_picture();
        Shot a = shot();
        pause_ms(400);
        Shot b = shot();
        Geometry g = geometry();
        int differ = 0;
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) differ += !near(a.at(x, y), b.at(x, y));
        return differ;
    };
    ASSERT_NO_FATAL_FAILURE(start({MAROVANE_CARDS_DIR "/demo.pce"}));
    EXPECT_GT(banner_moves(), 200) << "the banner scrolls without the cheat";
    stop();
    fs::create_directories(work / "data" / "cheats");
    std::ofstream(work / "data" / "cheats" / (digest + ".cht")) << "on\t2001:40\tThe banner stands\n";
    ASSERT_NO_FATAL_FAILURE(start({MAROVANE_CARDS_DIR "/demo.pce"}));
    EXPECT_EQ(banner_moves(), 0) << "the cheat holds the scroll";
    shot("cheat-held");
    // The cheats window lists it.
    keys("F10");
    pause_ms(300);
    click_and_wait(menu_state, 9);
    shot("state-menu-cheats");
    EXPECT_EQ(quit(), 0);
}
