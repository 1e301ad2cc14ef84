/*
 * Names the program's actions, holds their default keys and controller buttons, and turns input
 * into actions. Bindings are indexed by action number, as is the table behind info_of(), whose
 * kind and pad decide how strictly an input must match. bind_key() and bind_button() refuse
 * clashes, which the lookups count on, since they return the first action that fits. chord_name()
 * and parse_chord() convert a key to text and back for the settings. Turbo is worked out
 * separately, from the frame number, when frame_pad_byte() builds a pad's state.
 */
#include "desktop/bindings.h"

#include <SDL.h>

#include "io/joypad.h"

#include <cctype>
#include <iterator>
#include <string>

namespace {

// Pad 1's buttons, the pattern of every pad's.
const ActionInfo pad_infos[pad_actions] = {
    {"up", "Up", ActionKind::pad, pad_bit::up},
    {"down", "Down", ActionKind::pad, pad_bit::down},
    {"left", "Left", ActionKind::pad, pad_bit::left},
    {"right", "Right", ActionKind::pad, pad_bit::right},
    {"button_i", "I", ActionKind::pad, pad_bit::i},
    {"button_ii", "II", ActionKind::pad, pad_bit::ii},
    {"select", "Select", ActionKind::pad, pad_bit::select},
    {"run", "Run", ActionKind::pad, pad_bit::run},
    {"button_iii", "III", ActionKind::pad, pad_bit::iii},
    {"button_iv", "IV", ActionKind::pad, pad_bit::iv},
    {"button_v", "V", ActionKind::pad, pad_bit::v},
    {"button_vi", "VI", ActionKind::pad, pad_bit::vi},
};

// The order here must follow the action numbers after act_pad5_last, because InfoTable copies the
// rows by position. The kind matters to key matching: a press action wants the exact modifiers, a
// held one ignores them.
const ActionInfo program_infos[] = {
    {"turbo_i", "Turbo I (held)", ActionKind::held, 0},
    {"turbo_ii", "Turbo II (held)", ActionKind::held, 0},
    {"quit", "End the run", ActionKind::held, 0},
    {"fast_forward", "Fast-forward", ActionKind::held, 0},
    {"rewind", "Rewind", ActionKind::held, 0},
    {"save_state", "Save state", ActionKind::press, 0},
    {"load_state", "Load state", ActionKind::press, 0},
    {"slot_down", "Slot down", ActionKind::press, 0},
    {"slot_up", "Slot up", ActionKind::press, 0},
    {"save_slot_1", "Save to slot 1", ActionKind::press, 0},
    {"save_slot_2", "Save to slot 2", ActionKind::press, 0},
    {"save_slot_3", "Save to slot 3", ActionKind::press, 0},
    {"save_slot_4", "Save to slot 4", ActionKind::press, 0},
    {"save_slot_5", "Save to slot 5", ActionKind::press, 0},
    {"save_slot_6", "Save to slot 6", ActionKind::press, 0},
    {"save_slot_7", "Save to slot 7", ActionKind::press, 0},
    {"save_slot_8", "Save to slot 8", ActionKind::press, 0},
    {"save_slot_9", "Save to slot 9", ActionKind::press, 0},
    {"save_slot_10", "Save to slot 10", ActionKind::press, 0},
    {"load_slot_1", "Load slot 1", ActionKind::press, 0},
    {"load_slot_2", "Load slot 2", ActionKind::press, 0},
    {"load_slot_3", "Load slot 3", ActionKind::press, 0},
    {"load_slot_4", "Load slot 4", ActionKind::press, 0},
    {"load_slot_5", "Load slot 5", ActionKind::press, 0},
    {"load_slot_6", "Load slot 6", ActionKind::press, 0},
    {"load_slot_7", "Load slot 7", ActionKind::press, 0},
    {"load_slot_8", "Load slot 8", ActionKind::press, 0},
    {"load_slot_9", "Load slot 9", ActionKind::press, 0},
    {"load_slot_10", "Load slot 10", ActionKind::press, 0},
    {"pause", "Pause", ActionKind::press, 0},
    {"frame_advance", "Frame advance", ActionKind::press, 0},
    {"reset", "Reset", ActionKind::press, 0},
    {"menu_bar", "Menu bar", ActionKind::press, 0},
    {"fullscreen", "Fullscreen", ActionKind::press, 0},
    {"screenshot", "Screenshot", ActionKind::press, 0},
    {"about", "About", ActionKind::press, 0},
    {"exit", "Exit", ActionKind::press, 0},
    {"record", "Start or stop recording", ActionKind::press, 0},
    {"library", "Card library", ActionKind::press, 0},
    {"grab_mouse", "Capture the mouse", ActionKind::press, 0},
    {"debug_break", "Break and go on (debugger)", ActionKind::press, 0},
};
// Catches a row added or forgotten, but not two rows swapped: only the total is compared.
static_assert(pad_actions + 4 * pad_actions + std::size(program_infos) == action_count);

// Pads 2-5 are named and labelled after pad 1: "pad2_up", "Pad 2 Up".
struct InfoTable {
    // For pads 2-5 the entries in info point at the characters of names and labels below. A copied
    // table would still point into the one it was copied from, so the table is built in place and
    // handed out by reference.
    ActionInfo info[action_count];
    std::string names[4 * pad_actions], labels[4 * pad_actions];
    InfoTable() {
        for (int a = 0; a < pad_actions; ++a) info[a] = pad_infos[a];
        for (int p = 1; p < 5; ++p)
            for (int a = 0; a < pad_actions; ++a) {
                // The same numbering as pad_action(): p = 2 with the action "right" (a = 3) gives
                // k = pad_actions + 3, named "pad3_right". The names count pads from 1, the stored
                // pad from 0.
                const int k = (p - 1) * pad_actions + a;
                names[k] = "pad" + std::to_string(p + 1) + "_" + pad_infos[a].name;
                labels[k] = "Pad " + std::to_string(p + 1) + " " + pad_infos[a].label;
                info[act_pad2_first + k] = {names[k].c_str(), labels[k].c_str(), ActionKind::pad, pad_infos[a].pad_bit, p};
            }
        for (size_t a = 0; a < std::size(program_infos); ++a) info[act_pad5_last + 1 + a] = program_infos[a];
    }
};
// Built on the first call and kept until the program ends, so the text pointers in its entries
// stay valid.
const InfoTable& infos_table() {
    static const InfoTable table;
    return table;
}
// Does no range check: the action must lie from 0 to action_count - 1, so a lookup's -1 has to be
// sorted out before it gets here.
const ActionInfo& info_of(int action) { return infos_table().info[action]; }



// One row of the defaults. An empty chord, code 0, leaves that key slot unbound.
struct Default {
    int action;
    KeyChord first, second;
    int button;
};

// Stands for no controller button. action_for_button() turns negative numbers away, so actions
// that hold it are not found by accident.
constexpr int none = -1;

// Some rows share a key and differ in modifiers alone, such as F12 and Shift+F12, or Return for
// Run and Alt+Return for Fullscreen. default_bindings() copies the rows without looking for
// clashes, so a chord or button added here must not be taken already.
const Default defaults[] = {
    {act_up, {SDLK_UP, 0}, {}, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {act_down, {SDLK_DOWN, 0}, {}, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {act_left, {SDLK_LEFT, 0}, {}, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {act_right, {SDLK_RIGHT, 0}, {}, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {act_i, {SDLK_x, 0}, {}, SDL_CONTROLLER_BUTTON_B},
    {act_ii, {SDLK_z, 0}, {}, SDL_CONTROLLER_BUTTON_A},
    {act_select, {SDLK_RSHIFT, 0}, {}, SDL_CONTROLLER_BUTTON_BACK},
    {act_run, {SDLK_RETURN, 0}, {SDLK_KP_ENTER, 0}, SDL_CONTROLLER_BUTTON_START},
    // The 6-button pad's: the two other face buttons and the shoulders.
    {act_iii, {SDLK_c, 0}, {}, SDL_CONTROLLER_BUTTON_X},
    {act_iv, {SDLK_v, 0}, {}, SDL_CONTROLLER_BUTTON_Y},
    {act_v, {SDLK_b, 0}, {}, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {act_vi, {SDLK_n, 0}, {}, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {act_turbo_i, {SDLK_a, 0}, {}, SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {act_turbo_ii, {SDLK_s, 0}, {}, SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {act_quit, {SDLK_ESCAPE, 0}, {}, none},
    {act_fast_forward, {SDLK_TAB, 0}, {}, none},
    {act_rewind, {SDLK_BACKSPACE, 0}, {}, none},
    {act_save_state, {SDLK_F5, 0}, {}, none},
    {act_load_state, {SDLK_F7, 0}, {}, none},
    {act_slot_down, {SDLK_F6, 0}, {}, none},
    {act_slot_up, {SDLK_F8, 0}, {}, none},
    {act_pause, {SDLK_p, 0}, {SDLK_PAUSE, 0}, none},
    {act_frame_advance, {SDLK_PERIOD, 0}, {}, none},
    {act_reset, {SDLK_r, mod_ctrl}, {}, none},
    {act_menu_bar, {SDLK_F10, 0}, {}, none},
    {act_fullscreen, {SDLK_F11, 0}, {SDLK_RETURN, mod_alt}, none},
    {act_screenshot, {SDLK_F12, 0}, {}, none},
    // The handheld's two accelerators.
    {act_about, {SDLK_SLASH, mod_alt}, {}, none},
    {act_exit, {SDLK_F4, mod_alt}, {}, none},
    {act_record, {SDLK_F12, mod_shift}, {}, none},
    {act_library, {SDLK_l, mod_ctrl}, {}, none},
    {act_grab_mouse, {SDLK_g, mod_ctrl}, {}, none},
    {act_debug_break, {SDLK_F9, 0}, {}, none},
};

struct ModName {
    uint16_t flag;
    const char* name;
};
const ModName mod_names[] = {{mod_ctrl, "Ctrl"}, {mod_shift, "Shift"}, {mod_alt, "Alt"}};

// Compares without regard to case. The length test comes before a[n] is read, and the final one
// refuses text that merely begins with b.
bool same_text(const std::string& a, const char* b) {
    size_t n = 0;
    for (; b[n]; ++n)
        if (n >= a.size() || std::tolower(static_cast<unsigned char>(a[n])) !=
                                 std::tolower(static_cast<unsigned char>(b[n])))
            return false;
    return n == a.size();
}

// Pad and held actions ignore modifiers, so a direction still answers while Shift, itself a
// default key for Select, is down. Press actions need the same modifiers, which keeps 1 and
// Shift+1 apart.
bool matches(const KeyChord& bound, const KeyChord& pressed, ActionKind kind) {
    if (bound.code == 0 || bound.code != pressed.code) return false;
    return kind != ActionKind::press || bound.mods == pressed.mods;
}

std::string taken_message(const std::string& what, int other) {
    return what + " is already bound to \"" + info_of(other).label + "\".";
}

}  // namespace

const ActionInfo& action_info(int action) { return info_of(action); }

Bindings default_bindings() {
    Bindings b{};
    for (int s = 0; s < 10; ++s) {
        // 1..9, then 0 for slot 10, as the number row reads.
        int32_t digit = s == 9 ? SDLK_0 : SDLK_1 + s;
        // Counts on the ten save actions, and likewise the ten load actions, being numbered in a
        // row.
        b[act_save_slot_1 + s].keys[0] = {digit, mod_shift};
        b[act_load_slot_1 + s].keys[0] = {digit, 0};
    }
    for (const Default& d : defaults) {
        b[d.action].keys[0] = d.first;
        b[d.action].keys[1] = d.second;
        b[d.action].button = d.button;
    }
    // Pads 2-5 have no keys until the player gives them some; their
    // controllers answer as the first does.
    for (int p = 1; p < 5; ++p)
        for (int a = 0; a < pad_actions; ++a) b[pad_action(p, a)].button = b[a].button;
    return b;
}

// Takes pad 1's action number and gives the same button's action on another pad, counted from 0.
// Pad 0 returns it unchanged; pad 2 adds act_pad2_first + pad_actions.
int pad_action(int pad, int first) { return pad == 0 ? first : act_pad2_first + (pad - 1) * pad_actions + first; }

// Modifiers come out in the order of mod_names, as in "Ctrl+Shift+R". An empty string means no
// key, or one SDL has no name for.
std::string chord_name(const KeyChord& chord) {
    if (chord.code == 0) return "";
    std::string s;
    for (const ModName& m : mod_names)
        if (chord.mods & m.flag) s += std::string(m.name) + "+";
    const char* key = SDL_GetKeyName(chord.code);
    if (!key || !*key) return "";
    // A comma separates the keys of a binding in the settings file.
    std::string name = key;
    // Ends because "Comma" itself holds no comma. parse_chord() turns the word back.
    for (size_t at; (at = name.find(',')) != std::string::npos;) name.replace(at, 1, "Comma");
    return s + name;
}

// Strips modifiers from the front until no "+" with text behind it is left, then asks SDL for the
// key. "Ctrl++" gives Ctrl and a rest of "+", which is the key. An unknown modifier or key returns
// false and leaves *chord as it was.
bool parse_chord(const std::string& text, KeyChord* chord) {
    KeyChord c;
    std::string rest = text;
    for (;;) {
        size_t plus = rest.find('+');
        // A lone "+" or a name ending in "+" is the plus key itself.
        if (plus == std::string::npos || plus + 1 >= rest.size()) break;
        std::string word = rest.substr(0, plus);
        bool known = false;
        for (const ModName& m : mod_names)
            if (same_text(word, m.name)) {
                c.mods |= m.flag;
                known = true;
            }
        if (!known) return false;
        rest = rest.substr(plus + 1);
    }
    if (rest.empty()) return false;
    SDL_Keycode code = SDL_GetKeyFromName(rest.c_str());
    // The name is tried as written first; only then does each "Comma" become a comma again.
    // "Keypad Comma" turns into "Keypad ," this way.
    if (code == SDLK_UNKNOWN) {
        std::string named;
        for (size_t from = 0;;) {
            const size_t at = rest.find("Comma", from);
            named.append(rest, from, at == std::string::npos ? std::string::npos : at - from);
            if (at == std::string::npos) break;
            named += ',';
            // Steps over the five letters of "Comma".
            from = at + 5;
        }
        rest = named;
        code = SDL_GetKeyFromName(rest.c_str());
    }
    if (code == SDLK_UNKNOWN) return false;
    c.code = code;
    *chord = c;
    return true;
}

// Gives SDL's own name for the button, which parse_button() reads back. The range test comes first
// so that "no button" yields an empty string.
std::string button_name(int button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return "";
    const char* n = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
    return n ? n : "";
}

bool parse_button(const std::string& text, int* button) {
    SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(text.c_str());
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return false;
    *button = int(b);
    return true;
}

// Two passes, because pad and held actions match whatever the modifiers. With the default keys
// Alt+Return would otherwise reach Run, which has a lower number than Fullscreen; the exact pass
// finds Fullscreen first. Returns -1 when nothing fits.
int action_for_key(const Bindings& bindings, const KeyChord& pressed) {
    // Exact chords first, so that Shift+1 is not taken for 1.
    for (int a = 0; a < action_count; ++a)
        for (const KeyChord& k : bindings[size_t(a)].keys)
            if (k.code && k == pressed) return a;
    for (int a = 0; a < action_count; ++a)
        for (const KeyChord& k : bindings[size_t(a)].keys)
            if (matches(k, pressed, info_of(a).kind)) return a;
    return -1;
}

// A pad action answers only to its own pad's controller, other actions to any. This is what lets
// the five pads share the same button numbers.
int action_for_button(const Bindings& bindings, int button, int pad) {
    if (button < 0) return -1;
    for (int a = 0; a < action_count; ++a)
        if (bindings[size_t(a)].button == button && (info_of(a).kind != ActionKind::pad || info_of(a).pad == pad))
            return a;
    return -1;
}

// A chord with code 0 clears the slot and skips the search, since empty slots may repeat. Whole
// chords are compared, so Return and Alt+Return can both be bound. The action's other slot counts
// as taken too, and *why is written only for a clash.
bool bind_key(Bindings* bindings, int action, int slot, const KeyChord& chord, std::string* why) {
    if (action < 0 || action >= action_count || slot < 0 || slot >= keys_per_action) return false;
    if (chord.code != 0)
        for (int a = 0; a < action_count; ++a)
            for (int s = 0; s < keys_per_action; ++s) {
                if (a == action && s == slot) continue;
                if ((*bindings)[size_t(a)].keys[s] == chord) {
                    if (why) *why = taken_message(chord_name(chord), a);
                    return false;
                }
            }
    (*bindings)[size_t(action)].keys[slot] = chord;
    return true;
}

bool bind_button(Bindings* bindings, int action, int button, std::string* why) {
    if (action < 0 || action >= action_count) return false;
    // Two pads' buttons are on two controllers; the program's are on all.
    for (int other = 0; button >= 0 && other < action_count; ++other) {
        if (other == action || (*bindings)[size_t(other)].button != button) continue;
        if (info_of(other).kind == ActionKind::pad && info_of(action).kind == ActionKind::pad &&
            info_of(other).pad != info_of(action).pad)
            continue;
        if (why) *why = taken_message("Controller button " + button_name(button), other);
        return false;
    }
    (*bindings)[size_t(action)].button = button;
    return true;
}

// Depends on the frame number alone, so a given frame always gets the same answer. Fast is down on
// even frames and up on odd ones; slow is down for frames 0 and 1 of every four, up for 2 and 3.
// Any other rate means held steadily.
bool turbo_pressed(int rate, uint64_t frame) {
    switch (rate) {
    case turbo_fast: return frame % 2 == 0;
    case turbo_slow: return frame % 4 < 2;
    default: return true;
    }
}

// Bits 0x01 and 0x02 are the two buttons with turbo; the rest of held passes through. With held
// 0x11 and a slow rate_i, frame 5 gives 0x11 and frame 6 gives 0x10.
uint16_t frame_pad_byte(uint16_t held, bool turbo_key_i, bool turbo_key_ii, int rate_i, int rate_ii,
                       uint64_t frame) {
    auto button = [&](uint16_t bit, bool turbo_key, int rate) -> uint16_t {
        // The turbo key works without the button itself being held. When the rate is off it falls
        // back to fast, since turbo_pressed() would otherwise report a steady press.
        if (turbo_key) return turbo_pressed(rate == turbo_off ? turbo_fast : rate, frame) ? bit : 0;
        if (!(held & bit)) return 0;
        return turbo_pressed(rate, frame) ? bit : 0;
    };
    // Both bits are cleared first because the lines below can only set them; left in, a held
    // button would never show its released frames.
    uint16_t out = uint16_t(held & ~0x03);
    out |= button(0x01, turbo_key_i, rate_i);
    out |= button(0x02, turbo_key_ii, rate_ii);
    return out;
}
