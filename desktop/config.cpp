// The settings file: "[section]" lines, "name = value" lines and comments
// ("#" or ";" first on the line). Our own small reader rather than Debian's
// inih: that one cuts lines at 200 bytes, and a card's path may be longer.
// Values are written with '%', control characters and the spaces at their
// ends as %XX, so any path survives the trip.
#include "desktop/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// A file of exactly 1048576 bytes still loads; load_config tests the size before it allocates the
// buffer, so a huge file costs no memory.
constexpr size_t max_file_size = 1 << 20;   // a settings file is a few kilobytes

// Carriage returns count as blanks because getline leaves them in place, so a file with CRLF line
// ends reads like any other. A string of blanks alone returns early: substr would throw if it were
// given npos as its start.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The inverse of unescape. Blanks need escaping only at the two ends, since parse_config trims a
// value before it unescapes it: " a b" becomes "%20a b". Escaping '%' itself keeps a path that
// really contains "%41" from coming back as "A"; it is written "%2541".
std::string escape(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative without this cast, fall under
        // the c < 0x20 test and be taken for control characters, which would garble UTF-8 paths.
        unsigned char c = static_cast<unsigned char>(v[i]);
        bool edge_space = (c == ' ' || c == '\t') && (i == 0 || i + 1 == v.size());
        if (c == '%' || c < 0x20 || c == 0x7F || edge_space) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Takes lower-case digits too, for files edited by hand, though escape writes upper case. Any
// other character gives -1, which unescape treats as a broken escape.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Builds the result in s and hands it over only at the end, so a broken escape leaves *out as it
// was.
bool unescape(const std::string& v, std::string* out) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '%') {
            s += v[i];
            continue;
        }
        // Both digits must lie inside the string. For "%20", i is 0 and 2 >= 3 is false, so it
        // goes on; for "a%2", i is 1 and 3 >= 3 ends it.
        if (i + 2 >= v.size()) return false;
        int h = hex(v[i + 1]), l = hex(v[i + 2]);
        if (h < 0 || l < 0) return false;
        s += char(h * 16 + l);
        i += 2;
    }
    *out = s;
    return true;
}

// Nine characters at most keep the number within 999999999, so it fits an int before the range is
// even checked. *out changes only on success, which is how a setting keeps its value when its line
// is bad.
bool parse_int(const std::string& v, int low, int high, int* out) {
    if (v.empty() || v.size() > 9) return false;
    char* end = nullptr;
    // strtol sets errno on failure but does not clear it on success, so an old error would
    // otherwise refuse a good number. The *end test turns away trailing text, as in "12x".
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    if (errno || *end || n < low || n > high) return false;
    *out = int(n);
    return true;
}

// One spelling in the settings file and the value it stands for. The tables below serve both
// directions, parse_named for reading and name_of for writing, so a new choice needs only an entry
// here. The first entry of a table is also what name_of falls back on.
struct Named {
    const char* name;
    int value;
};
const Named view_names[] = {{"normal", view_normal}, {"landscape", view_landscape}, {"console", view_console}};
const Named turbo_names[] = {{"off", turbo_off}, {"slow", turbo_slow}, {"fast", turbo_fast}};
const Named frame_names[] = {{"1/1", 1}, {"1/2", 2}, {"1/4", 4}};
const Named region_names[] = {{"pce", 0}, {"tg16", 1}};
const Named sprite_limit_names[] = {{"console", 1}, {"none", 0}};
const Named bits_names[] = {{"auto", int(CardBits::automatic)}, {"normal", int(CardBits::normal)},
                            {"reversed", int(CardBits::reversed)}};
const Named device_names[] = {{"pad", int(PortDevice::pad)}, {"pad6", int(PortDevice::pad6)},
                              {"mouse", int(PortDevice::mouse)}, {"none", int(PortDevice::none)}};
const Named aspect_names[] = {{"4:3", aspect_tv}, {"square", aspect_square}};
const Named scaling_names[] = {{"integer", scaling_integer}, {"sharp", scaling_sharp}};
// Each name must be its value in decimal: write_picture prints crop_lines as a plain number, and
// this table has to read it back. The same holds for rewind_speed_names, as format_config prints
// that number directly.
const Named crop_names[] = {{"0", 0}, {"8", 8}, {"16", 16}};
// 0 means no limit and is spelled out. 4 comes first so that a value outside the table is written
// as "4".
const Named fast_forward_names[] = {{"4", 4}, {"2", 2}, {"8", 8}, {"unlimited", 0}};
const Named rewind_speed_names[] = {{"1", 1}, {"2", 2}, {"4", 4}};

// The match is exact, case included. Without one *out is left alone, so callers can pass the
// setting itself and it keeps its value.
template <size_t N>
bool parse_named(const std::string& v, const Named (&names)[N], int* out) {
    for (const Named& n : names)
        if (v == n.name) {
            *out = n.value;
            return true;
        }
    return false;
}

// A value the table lacks is written under the first name, so the file still gets a word that
// parse_named accepts: a frame_skip of 3 would come out as "1/1".
template <size_t N>
const char* name_of(int value, const Named (&names)[N]) {
    for (const Named& n : names)
        if (n.value == value) return n.name;
    return names[0].name;
}

// Tries HOME, then the user's password entry, then the current folder. An empty HOME counts as
// unset; otherwise config_path would build its path from the root.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return ".";
}

// Works like mkdir -p, making each prefix that ends before a slash and then the whole. For "/a/b"
// it makes "/a" at i = 2 and "/a/b" at i = 4; starting at 1 skips the empty prefix before the root
// slash. Folders that exist already are passed over, and new ones are open to their owner alone.
bool make_folders(const std::string& folder, std::string* error) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) continue;
        if (error) *error = part + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The keys of one binding: "X" or "P, Pause"; "" for none.
std::string keys_text(const Binding& b) {
    std::string s;
    for (const KeyChord& k : b.keys) {
        // Empty slots leave no trace in the text, so a key held only in the second slot comes back
        // in the first after a save and a load.
        if (!k.code) continue;
        if (!s.empty()) s += ", ";
        s += chord_name(k);
    }
    return s;
}

}  // namespace

// Compares field by field, so a new setting must be added to the chain below; one left out would
// let two different settings compare equal. The bindings need the helper because Binding has no
// comparison of its own.
bool Config::operator==(const Config& o) const {
    auto same_bindings = [&] {
        for (int a = 0; a < action_count; ++a) {
            const Binding &x = bindings[size_t(a)], &y = o.bindings[size_t(a)];
            if (x.button != y.button) return false;
            for (int s = 0; s < keys_per_action; ++s)
                if (!(x.keys[s] == y.keys[s])) return false;
        }
        return true;
    };
    return view == o.view && sound == o.sound && frame_skip == o.frame_skip && scale == o.scale &&
           fullscreen == o.fullscreen && volume == o.volume && show_fps == o.show_fps && picture == o.picture &&
           turbo_i == o.turbo_i && turbo_ii == o.turbo_ii && multitap == o.multitap &&
           confirm_quit == o.confirm_quit && rewind == o.rewind && run_ahead == o.run_ahead &&
           std::equal(std::begin(port), std::end(port), std::begin(o.port)) && mouse_scale == o.mouse_scale &&
           turbografx == o.turbografx && card_bits == o.card_bits && sprite_limit == o.sprite_limit &&
           pause_in_menus == o.pause_in_menus && fast_forward == o.fast_forward && rewind_speed == o.rewind_speed &&
           last_folder == o.last_folder && recent == o.recent && same_bindings();
}

std::string config_path() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base = xdg && xdg[0] == '/' ? std::string(xdg) : home_folder() + "/.config";
    return base + "/marovane/marovane.ini";
}

// Walks the text line by line, remembering the section it is in, and stores each good value at
// once. A setting given twice therefore ends with its last good value, and a bad line costs only
// itself. Settings the text does not mention stay as they were, which lets one file be read over
// another.
void parse_config(const std::string& text, Config* config, std::vector<std::string>* warnings) {
    auto warn = [&](int line, const std::string& what) {
        if (warnings) warnings->push_back("line " + std::to_string(line) + ": " + what);
    };
    Config& c = *config;
    // The recent files are gathered apart and replace the old list at the end, rather than adding
    // to it. recent_seen tells a file with an empty list, which clears the old one, from a file
    // that has no list, which leaves it.
    std::vector<std::string> recent;
    bool recent_seen = false;
    std::string section;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        // Counted before blank lines and comments are skipped, so warnings give the line number an
        // editor shows.
        ++number;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                warn(number, "a section name without its closing ']'");
                // With the section forgotten, the settings below a broken header are reported as
                // outside a section instead of landing in the section before it.
                section.clear();
                continue;
            }
            section = trim(line.substr(1, line.size() - 2));
            continue;
        }
        // Splits at the first '=', so a path may itself contain one.
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            warn(number, "not a \"name = value\" line");
            continue;
        }
        std::string name = trim(line.substr(0, eq));
        std::string value;
        // The order matters: trimming after unescaping would strip the very end spaces that escape
        // wrote as %20.
        if (!unescape(trim(line.substr(eq + 1)), &value)) {
            warn(number, "a broken %XX escape in the value of " + name);
            continue;
        }
        auto bad = [&] { warn(number, "cannot use \"" + value + "\" for " + section + "." + name); };
        auto integer = [&](int low, int high, int* out) {
            if (!parse_int(value, low, high, out)) bad();
        };
        auto flag = [&](int* out) { integer(0, 1, out); };
        if (section == "video") {
            if (name == "view") { if (!parse_named(value, view_names, &c.view)) bad(); }
            else if (name == "frames") { if (!parse_named(value, frame_names, &c.frame_skip)) bad(); }
            else if (name == "scale") integer(min_scale, max_scale, &c.scale);
            else if (name == "fullscreen") flag(&c.fullscreen);
            else if (name == "show_fps") flag(&c.show_fps);
            else if (name == "aspect") { if (!parse_named(value, aspect_names, &c.picture.aspect)) bad(); }
            else if (name == "scaling") { if (!parse_named(value, scaling_names, &c.picture.scaling)) bad(); }
            else if (name == "crop_lines") { if (!parse_named(value, crop_names, &c.picture.crop_lines)) bad(); }
            else if (name == "crop_sides") flag(&c.picture.crop_sides);
            else if (name == "scanlines") integer(0, 100, &c.picture.scanlines);
            else if (name == "sprite_limit") { if (!parse_named(value, sprite_limit_names, &c.sprite_limit)) bad(); }
            else warn(number, "unknown setting video." + name);
        } else if (section == "sound") {
            if (name == "on") flag(&c.sound);
            else if (name == "volume") integer(0, 100, &c.volume);
            else warn(number, "unknown setting sound." + name);
        } else if (section == "input") {
            if (name == "turbo_i") { if (!parse_named(value, turbo_names, &c.turbo_i)) bad(); }
            else if (name == "turbo_ii") { if (!parse_named(value, turbo_names, &c.turbo_ii)) bad(); }
            else if (name == "multitap") flag(&c.multitap);
            else if (name == "confirm_quit") flag(&c.confirm_quit);
            else if (name == "mouse_scale") integer(1, 8, &c.mouse_scale);
            else if (name.size() == 5 && name.rfind("port", 0) == 0 && name[4] >= '1' && name[4] <= '5') {
                // parse_named writes ints, while the ports hold an enum class, so the value passes
                // through a local and is stored only on a match. "port3" gives index '3' - '1' =
                // 2. The card's bits below go the same way.
                int device;
                if (parse_named(value, device_names, &device)) c.port[name[4] - '1'] = PortDevice(device);
                else bad();
            } else warn(number, "unknown setting input." + name);
        } else if (section == "console") {
            if (name == "region") { if (!parse_named(value, region_names, &c.turbografx)) bad(); }
            else warn(number, "unknown setting console." + name);
        } else if (section == "card") {
            int bits;
            if (name != "bits") warn(number, "unknown setting card." + name);
            else if (parse_named(value, bits_names, &bits)) c.card_bits = CardBits(bits);
            else bad();
        } else if (section == "state") {
            if (name == "rewind") flag(&c.rewind);
            else if (name == "run_ahead") integer(0, 2, &c.run_ahead);
            else if (name == "pause_in_menus") flag(&c.pause_in_menus);
            else if (name == "fast_forward") { if (!parse_named(value, fast_forward_names, &c.fast_forward)) bad(); }
            else if (name == "rewind_speed") { if (!parse_named(value, rewind_speed_names, &c.rewind_speed)) bad(); }
            else warn(number, "unknown setting state." + name);
        } else if (section == "keys" || section == "buttons") {
            int action = -1;
            for (int a = 0; a < action_count; ++a)
                if (name == action_info(a).name) action = a;
            if (action < 0) {
                warn(number, "unknown action " + name);
                continue;
            }
            // Starts from the present binding so that a line in [keys] leaves the action's button
            // alone, and a line in [buttons] leaves its keys.
            Binding b = c.bindings[size_t(action)];
            bool ok = true;
            if (section == "buttons") {
                // An empty value is valid and means no button, so an action can be unbound in the
                // file.
                int button = -1;
                if (!value.empty() && !parse_button(value, &button)) ok = false;
                else b.button = button;
            } else {
                // A line gives all the keys of its action: "X" alone empties the second slot, and
                // an empty value empties both.
                for (KeyChord& k : b.keys) k = KeyChord{};
                size_t start = 0;
                // Takes one chord per round. For "P, Pause" the comma at 1 gives "P" for slot 0,
                // then start is 2 and the rest, trimmed, gives "Pause" for slot 1.
                for (int slot = 0; ok && start <= value.size() && !value.empty(); ++slot) {
                    size_t comma = value.find(',', start);
                    // "Alt+," style chords would be ambiguous; a comma key is written "Comma".
                    std::string one = trim(value.substr(start, comma == std::string::npos ? std::string::npos
                                                                                          : comma - start));
                    // The slot test has to come first: with a third chord it stops parse_chord
                    // from being handed a place past the end of b.keys.
                    if (slot >= keys_per_action || !parse_chord(one, &b.keys[slot])) ok = false;
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            }
            if (!ok) {
                bad();
                continue;
            }
            // A key or button some other action has is refused, as the
            // Controls window refuses it; the action keeps what it had.
            Bindings trial = c.bindings;
            // The action starts empty in the trial copy and takes its button and keys back through
            // the bind functions. Only when all of them fit does the trial replace c.bindings, so
            // a line counts whole or not at all: if the second of two keys is refused, the first
            // is not bound either.
            trial[size_t(action)] = Binding{};
            std::string why;
            bool fits = b.button < 0 || bind_button(&trial, action, b.button, &why);
            for (int s = 0; fits && s < keys_per_action; ++s) fits = bind_key(&trial, action, s, b.keys[s], &why);
            if (!fits) {
                warn(number, why);
                continue;
            }
            c.bindings = trial;
        } else if (section == "files") {
            if (name == "last_folder") c.last_folder = value;
            else if (name.rfind("recent", 0) == 0) {
                // The digits after "recent" are not looked at; the order of the lines makes the
                // order of the list. Entries beyond max_recent are dropped without a warning.
                recent_seen = true;
                if (!value.empty() && recent.size() < size_t(max_recent)) recent.push_back(value);
            } else warn(number, "unknown setting files." + name);
        } else {
            warn(number, "setting " + name + " outside a known section");
        }
    }
    if (recent_seen) c.recent = recent;
}

namespace {

// Writes bare lines without a header, so the caller must have [video] open; parse_config knows
// these names only there. Both the main file and a card's file use it.
void write_picture(std::ostream& o, const PictureOptions& p) {
    o << "aspect = " << name_of(p.aspect, aspect_names) << "\nscaling = " << name_of(p.scaling, scaling_names)
      << "\ncrop_lines = " << p.crop_lines << "\ncrop_sides = " << p.crop_sides << "\nscanlines = " << p.scanlines
      << "\n";
}

void write_sprite_limit(std::ostream& o, const Config& c) {
    o << "sprite_limit = " << name_of(c.sprite_limit, sprite_limit_names) << "\n";
}

}  // namespace

// The counterpart of parse_config: sections and names must agree with it, and a new setting needs
// a line in both. Flags go out as 0 or 1, as the reader's flag expects, and paths and key names
// pass through escape.
std::string format_config(const Config& c) {
    std::ostringstream o;
    o << "# Marovane's settings, written by the program when they change.\n";
    o << "[video]\nview = " << name_of(c.view, view_names) << "\nframes = " << name_of(c.frame_skip, frame_names)
      << "\nscale = " << c.scale << "\nfullscreen = " << c.fullscreen << "\nshow_fps = " << c.show_fps << "\n";
    write_picture(o, c.picture);
    write_sprite_limit(o, c);
    o << "\n[sound]\non = " << c.sound << "\nvolume = " << c.volume << "\n";
    o << "\n[input]\nturbo_i = " << name_of(c.turbo_i, turbo_names) << "\nturbo_ii = "
      << name_of(c.turbo_ii, turbo_names) << "\nmultitap = " << c.multitap << "\nconfirm_quit = " << c.confirm_quit
      << "\nmouse_scale = " << c.mouse_scale << "\n";
    for (int p = 0; p < joypad_ports; ++p) o << "port" << p + 1 << " = " << name_of(int(c.port[p]), device_names) << "\n";
    o << "\n[console]\nregion = " << name_of(c.turbografx, region_names) << "\n";
    o << "\n[card]\nbits = " << name_of(int(c.card_bits), bits_names) << "\n";
    o << "\n[state]\nrewind = " << c.rewind << "\nrun_ahead = " << c.run_ahead
      << "\npause_in_menus = " << c.pause_in_menus << "\nfast_forward = " << name_of(c.fast_forward, fast_forward_names)
      << "\nrewind_speed = " << c.rewind_speed << "\n";
    o << "\n[keys]\n";
    // Unbound actions get a line too, with an empty value. Without it, reading the file over the
    // defaults would bring back a key the player had removed.
    for (int a = 0; a < action_count; ++a)
        o << action_info(a).name << " = " << escape(keys_text(c.bindings[size_t(a)])) << "\n";
    o << "\n[buttons]\n";
    for (int a = 0; a < action_count; ++a)
        o << action_info(a).name << " = " << button_name(c.bindings[size_t(a)].button) << "\n";
    o << "\n[files]\nlast_folder = " << escape(c.last_folder) << "\n";
    for (size_t i = 0; i < c.recent.size(); ++i) o << "recent" << i + 1 << " = " << escape(c.recent[i]) << "\n";
    // An empty entry marks the list as present, so reading the file clears the recent list instead
    // of keeping the one already there.
    if (c.recent.empty()) o << "recent1 =\n";
    return o.str();
}

void load_config(const std::string& path, Config* config, std::vector<std::string>* warnings) {
    // Non-blocking, so that a FIFO in its place cannot hold the start.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is normal on a first run, so it passes quietly and *config stays
        // untouched.
        if (errno != ENOENT && warnings) warnings->push_back(path + ": " + std::strerror(errno));
        return;
    }
    struct stat st;
    // Asks about the open descriptor, not the path, so the file that is checked is the one that
    // gets read. A folder opens for reading without complaint and is turned away here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (warnings) warnings->push_back(path + ": not a regular file");
        close(fd);
        return;
    }
    if (size_t(st.st_size) > max_file_size) {
        if (warnings) warnings->push_back(path + ": too large for a settings file");
        close(fd);
        return;
    }
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    // read may deliver less than asked, hence the loop. If the file has shrunk since fstat, it
    // ends early and the resize below cuts off the zero bytes left over.
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    text.resize(got);
    // Gathered in a list of their own so each can be given the file's path in front, which tells
    // warnings from the main file and a card's file apart.
    std::vector<std::string> found;
    parse_config(text, config, &found);
    if (warnings)
        for (const std::string& w : found) warnings->push_back(path + ", " + w);
}

// "/x/marovane.ini" with digest "ab12" gives "/x/cards/ab12.ini". A bare file name uses the
// current folder, and a file directly in the root gives an empty folder, so the result still
// starts with "/cards/".
std::string card_config_path(const std::string& config_file, const std::string& card_digest) {
    const size_t slash = config_file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : config_file.substr(0, slash);
    return folder + "/cards/" + card_digest + ".ini";
}

// The settings a card may have of its own.
std::string format_card_config(const Config& c) {
    // Without [keys], [buttons] or [files] sections, reading a card's file leaves the bindings and
    // the recent list of the main file as they are.
    std::ostringstream o;
    o << "# The settings of one card, over those of marovane.ini.\n";
    o << "[video]\n";
    write_picture(o, c.picture);
    write_sprite_limit(o, c);
    o << "\n[input]\nmultitap = " << c.multitap << "\n";
    for (int p = 0; p < joypad_ports; ++p) o << "port" << p + 1 << " = " << name_of(int(c.port[p]), device_names) << "\n";
    o << "\n[console]\nregion = " << name_of(c.turbografx, region_names) << "\n";
    o << "\n[card]\nbits = " << name_of(int(c.card_bits), bits_names) << "\n";
    return o.str();
}

bool save_config(const std::string& path, const Config& config, std::string* error) {
    return save_text_file(path, format_config(config), error);
}

bool save_text_file(const std::string& path, const std::string& text, std::string* error) {
    size_t slash = path.rfind('/');
    // A bare name or a file directly in the root has no folder to make.
    if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash), error)) return false;
    // It has to lie in the same folder, since rename cannot move a file from one file system to
    // another.
    std::string temporary = path + ".tmp";
    // O_TRUNC empties a temporary file left by an interrupted save, and O_NOFOLLOW refuses a
    // symbolic link of that name instead of writing through it.
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error) *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    // write may take only part of the text, so it goes on from done. A signal only means another
    // try; a result of 0 counts as failure, or the loop might never end.
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += size_t(n);
    }
    // The data must reach the disk before the rename does; otherwise a power cut could leave the
    // new name on an empty or partial file.
    if (ok && fsync(fd) != 0) ok = false;
    // Kept now because close and unlink may overwrite errno. A later failure replaces it only
    // while ok still holds, so the message gives the first cause.
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    // The file at path has not been touched at this point, so a failed save leaves the old
    // settings in place.
    if (!ok) {
        unlink(temporary.c_str());
        if (error) *error = path + ": " + std::strerror(saved);
    }
    return ok;
}

// Removes the path wherever it stands, then puts it in front: A, B, C with B opened becomes B, A,
// C. After an erase the index stays put, as the next entry has moved into its place. With a full
// list, a new path pushes out the oldest.
void remember_recent(Config* config, const std::string& path) {
    std::vector<std::string>& r = config->recent;
    for (size_t i = 0; i < r.size();)
        if (r[i] == path) r.erase(r.begin() + long(i));
        else ++i;
    r.insert(r.begin(), path);
    if (r.size() > size_t(max_recent)) r.resize(size_t(max_recent));
}
