// The real program in a real window: an Xvfb server of the test's own, the
// marovane binary with the demo card and a temporary data folder, xdotool
// for keys and the mouse, and screenshots of the root window. The pixels
// checked follow from the demo card: its colours, the ball's start at
// picture (120, 112), the "RUN nnnn" row at line 192, and the count of runs
// it keeps behind "MRVN" at offset 0x1FF0 of the backup RAM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// RGB565 widened to 8 bits a channel by repeating the top bits.
constexpr Rgb from565(unsigned v) {
    return Rgb{int(((v >> 11) << 3) | ((v >> 11) >> 2)), int((((v >> 5) & 63) << 2) | (((v >> 5) & 63) >> 4)),
               int(((v & 31) << 3) | ((v & 31) >> 2))};
}
// The demo card's colours through rgb565_table.
constexpr Rgb background = from565(0x0010);   // 9-bit 0x005
constexpr Rgb text_white = from565(0xE718);   // 0x1FF
constexpr Rgb ball_yellow = from565(0xE700);  // 0x1F8
constexpr Rgb count_green = from565(0x0700);  // 0x1C0
constexpr Rgb black{0, 0, 0};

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

class RealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!have("Xvfb") || !have("xdotool") || !have("import") || !have("xwininfo")) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        xvfb_log = fs::temp_directory_path() / ("marovane-xvfb-" + std::to_string(getpid()) + ".log");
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
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str(), "-nolisten", "tcp",
                   (char*)nullptr);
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
    }
    void SetUp() override {
        if (display.empty()) GTEST_SKIP() << "Xvfb, xdotool, xwininfo or ImageMagick import is missing";
        work = fs::temp_directory_path() / ("marovane-window-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work / "data");
        log = (work / "marovane.log").string();
    }
    void TearDown() override {
        if (app > 0) {
            kill(app, SIGKILL);
            waitpid(app, nullptr, 0);
        }
        app = -1;
    }

    void start(std::vector<std::string> extra) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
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
        for (int t = 0; t < 100 && id.empty(); ++t) {
            id = output_of("xdotool search --onlyvisible --name '^Marovane$' 2>/dev/null | head -1");
            if (id.empty()) pause_ms(100);
        }
        ASSERT_FALSE(id.empty()) << "no window; log:\n" << read_log();
        window = id.substr(0, id.find('\n'));
        pause_ms(300);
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
    void keys(const std::string& what) {
        std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool key " + what).c_str());
    }
    void hold(const std::string& key, int ms) {
        std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null; xdotool keydown " + key).c_str());
        pause_ms(ms);
        std::system(("xdotool keyup " + key).c_str());
    }
    void click(int wx, int wy) {
        std::system(("xdotool mousemove --window " + window + " " + std::to_string(wx) + " " + std::to_string(wy) +
                     " click 1").c_str());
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
    // take a while to start one. Window (162, 60) is picture pixel (50, 30)
    // in the landscape view, the demo's background.
    void wait_for_picture() {
        for (int t = 0; t < 10000 && !near(shot().at(162, 60), background); t += 100) pause_ms(100);
    }
    // The run count once the program has had time to save it (a slow,
    // sanitized build on a loaded machine may need a while).
    int wait_run_count(int expected) {
        int count = run_count();
        for (int t = 0; t < 10000 && count != expected; t += 50) {
            pause_ms(50);
            count = run_count();
        }
        return count;
    }
    std::string read_log() {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static inline pid_t xvfb = -1;
    static inline std::string display;
    static inline fs::path xvfb_log;
    fs::path work;
    std::string log;
    pid_t app = -1;
    std::string window;
};

// Landscape view at scale 2: picture pixel (x, line) shows at window
// (2 x (31 + x), 2 x line), the quarter turn of the presentation undone.
constexpr int lx(double x) { return int(2 * (31 + x)); }
constexpr int ly(double line) { return int(2 * line); }

TEST_F(RealWindow, DemoPlaysMovesEndsAndSaves) {
    start({"--demo"});
    Geometry g = geometry();
    EXPECT_EQ(g.w, 640);
    EXPECT_EQ(g.h, 480);
    wait_for_picture();
    pause_ms(300);
    Shot s = shot("demo-landscape");
    EXPECT_TRUE(near(s.at(lx(50), ly(30)), background));
    EXPECT_TRUE(near(s.at(20, 200), black));               // beside the picture: nothing drawn there
    EXPECT_GT(s.count(text_white, lx(0), ly(72), lx(254) - lx(0), 16), 200);   // the scrolling banner
    EXPECT_GT(s.count(count_green, lx(64), ly(192), 2 * 128, 32), 500);        // "RUN 0001"
    double bx, by;
    ASSERT_TRUE(s.centre(ball_yellow, 0, 0, 640, 480, &bx, &by)) << read_log();
    EXPECT_NEAR(bx, lx(127.5), 3);
    EXPECT_NEAR(by, ly(119.5), 3);

    hold("Right", 600);
    pause_ms(200);
    Shot moved = shot();
    double mx, my;
    ASSERT_TRUE(moved.centre(ball_yellow, 0, 0, 640, 480, &mx, &my));
    EXPECT_GT(mx, bx + 40);
    EXPECT_NEAR(my, by, 3);

    // Escape ends the run: the backup is written and the menu comes back
    // over a black window.
    hold("Escape", 200);
    pause_ms(600);
    EXPECT_EQ(wait_run_count(1), 1) << read_log();
    EXPECT_EQ(backup().size(), 8192u);
    Shot idle = shot("idle");
    EXPECT_EQ(idle.count(black, 0, 40, 640, 440), 640 * 440);
    EXPECT_LT(idle.count(black, 0, 0, 640, 18), 640 * 18 / 2);   // the menu bar

    // Alt+/ opens the About box, centred: 300 x 180 in 640 x 480.
    keys("alt+slash");
    pause_ms(500);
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
    pause_ms(300);
    EXPECT_EQ(shot().count(black, 0, 40, 640, 440), 640 * 440);

    keys("alt+F4");
    EXPECT_EQ(wait_exit(app, 5000), 0);
    app = -1;
}

// Two more runs on the same data: each shows and saves a count one higher,
// and leaving in the middle of a run (Alt+F4, or the window system asking
// the program to end) still writes the backup RAM.
TEST_F(RealWindow, EachRunCountsOneMoreAndExitDuringARunSaves) {
    start({"--demo"});
    wait_for_picture();
    pause_ms(300);
    Shot first = shot();
    hold("Escape", 200);
    pause_ms(500);
    ASSERT_EQ(wait_run_count(1), 1);
    keys("alt+F4");
    ASSERT_EQ(wait_exit(app, 5000), 0);

    start({"--demo"});
    wait_for_picture();
    pause_ms(300);
    Shot second = shot();
    keys("alt+F4");   // during the run
    EXPECT_EQ(wait_exit(app, 5000), 0);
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

    start({"--demo"});
    wait_for_picture();
    pause_ms(300);
    kill(app, SIGTERM);
    EXPECT_EQ(wait_exit(app, 5000), 0);
    app = -1;
    EXPECT_EQ(wait_run_count(3), 3) << read_log();
}

// Portrait from the Video menu, then a card from Load Cart's chooser.
TEST_F(RealWindow, PortraitAndLoadCart) {
    fs::path card = work / "demo copy.pce";
    fs::copy_file(MAROVANE_CARDS_DIR "/demo.pce", card);
    start({});
    Shot idle = shot();
    EXPECT_EQ(idle.count(black, 0, 40, 640, 440), 640 * 440);
    click(72, 9);    // Video
    pause_ms(300);
    shot("menu-video");
    click(72, 34);   // Normal
    pause_ms(500);
    Geometry g = geometry();
    EXPECT_EQ(g.w, 480);
    EXPECT_EQ(g.h, 640);

    click(24, 9);    // File
    pause_ms(300);
    click(40, 34);   // Load Cart...
    pause_ms(500);
    shot("load-cart");
    keys("ctrl+a");
    std::system(("xdotool type --delay 20 '" + card.string() + "'").c_str());
    keys("Return");
    pause_ms(1200);
    Shot s = shot("demo-portrait");
    // Portrait: picture (x, line) at display (x - 8, 25 + line), scale 2.
    double bx, by;
    ASSERT_TRUE(s.centre(ball_yellow, 0, 0, 480, 640, &bx, &by)) << read_log();
    EXPECT_NEAR(bx, 2 * (127.5 - 8), 3);
    EXPECT_NEAR(by, 2 * (25 + 119.5), 3);
    EXPECT_TRUE(near(s.at(100, 2 * (25 + 30)), background));
    EXPECT_TRUE(near(s.at(100, 20), black));   // above display row 25
    hold("Escape", 200);
    pause_ms(500);
    EXPECT_EQ(wait_run_count(1), 1) << read_log();
    keys("alt+F4");
    EXPECT_EQ(wait_exit(app, 5000), 0) << read_log();
    app = -1;
}

// A card that cannot be read is refused with a message, and nothing runs.
TEST_F(RealWindow, UnreadableCardIsRefused) {
    start({});
    click(24, 9);
    pause_ms(300);
    click(40, 34);
    pause_ms(500);
    keys("ctrl+a");
    std::system(("xdotool type --delay 20 '" + (work / "missing.pce").string() + "'").c_str());
    keys("Return");
    pause_ms(800);
    EXPECT_NE(read_log().find("missing.pce"), std::string::npos) << read_log();
    // The message box is a window of its own (xdotool's search does not see
    // it, xwininfo does); Return answers it.
    std::string box = output_of("xwininfo -root -tree 2>/dev/null | grep '\"Error!\"' | awk '{print $1}' | head -1");
    ASSERT_FALSE(box.empty()) << "no message box";
    box = box.substr(0, box.find('\n'));
    std::system(("xdotool windowfocus --sync " + box + " key Return").c_str());
    pause_ms(500);
    EXPECT_TRUE(output_of("xwininfo -root -tree 2>/dev/null | grep '\"Error!\"'").empty());
    EXPECT_TRUE(backup().empty());   // no run, so no backup file
    keys("alt+F4");
    EXPECT_EQ(wait_exit(app, 5000), 0);
    app = -1;
}

}  // namespace
