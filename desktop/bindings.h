// Every key and controller button the desktop program answers to, in one
// table: the pad's buttons, the program's own keys and the machine-state
// keys. The Controls window edits it and the settings file stores it.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// The buttons of one pad, in the order each pad's actions take.
constexpr int pad_actions = 12;

enum Action : int {
    // Pad 1, held: its keys, and the buttons of the first controller.
    act_up, act_down, act_left, act_right, act_i, act_ii, act_select, act_run,
    act_iii, act_iv, act_v, act_vi,
    // Pads 2-5 of the multi-pad adapter, held, pad_actions each in pad 1's
    // order: their keys, and the buttons of the second to fifth controllers.
    act_pad2_first,
    act_pad5_last = act_pad2_first + 4 * pad_actions - 1,
    // Held: turbo on button I or II while held.
    act_turbo_i, act_turbo_ii,
    // Held: the quit key ends the run; fast-forward runs without pacing;
    // rewind runs the game backwards.
    act_quit, act_fast_forward, act_rewind,
    // Pressed once.
    act_save_state, act_load_state, act_slot_down, act_slot_up,
    act_save_slot_1, act_save_slot_last = act_save_slot_1 + 9,
    act_load_slot_1, act_load_slot_last = act_load_slot_1 + 9,
    act_pause, act_frame_advance, act_reset, act_menu_bar, act_fullscreen, act_screenshot,
    act_about, act_exit, act_record, act_library, act_grab_mouse, act_debug_break,
    action_count
};

enum class ActionKind { pad, held, press };

struct ActionInfo {
    const char* name;    // key in the settings file
    const char* label;   // shown in the Controls window
    ActionKind kind;
    uint16_t pad_bit;    // for ActionKind::pad: the pad word's bit
    int pad = 0;         // for ActionKind::pad: 0-4, the pad it holds
};
const ActionInfo& action_info(int action);
// Pad n's (0-4) action for the button pad 1's action `first` stands for.
int pad_action(int pad, int first);

// Modifier flags of a key chord, either side of the keyboard.
constexpr uint16_t mod_ctrl = 1, mod_shift = 2, mod_alt = 4;

// A key (SDL key code) with the modifiers it needs; code 0 is no key.
struct KeyChord {
    int32_t code = 0;
    uint16_t mods = 0;
    bool operator==(const KeyChord&) const = default;
};

constexpr int keys_per_action = 2;
struct Binding {
    KeyChord keys[keys_per_action];
    int button = -1;   // SDL game controller button, -1 for none
};
using Bindings = std::array<Binding, action_count>;

Bindings default_bindings();

// "Shift+1", "Escape", "Alt+Return"; "" for no key.
std::string chord_name(const KeyChord& chord);
// Parses chord_name's form; returns false for a name it does not know.
bool parse_chord(const std::string& text, KeyChord* chord);
// "a", "dpup", "start" (SDL's names); "" for none.
std::string button_name(int button);
bool parse_button(const std::string& text, int* button);

// The action a key press (with these modifiers held) means, or -1. Keys of
// pad and held actions match whatever modifiers are down.
int action_for_key(const Bindings& bindings, const KeyChord& pressed);
// The action a button of controller `pad` (0-4) means, or -1: that pad's
// pad actions, or one of the program's held actions.
int action_for_button(const Bindings& bindings, int button, int pad = 0);

// Binds chord as key slot of action. A chord another action already has is
// refused (a button only when the two can be pressed on one controller):
// returns false with a message for the player in *why.
bool bind_key(Bindings* bindings, int action, int slot, const KeyChord& chord, std::string* why);
bool bind_button(Bindings* bindings, int action, int button, std::string* why);

// Turbo, as the console's own pads offered it: off, slow (a press every
// fourth frame) or fast (every second frame).
enum TurboRate : int { turbo_off = 0, turbo_slow = 1, turbo_fast = 2 };
// Whether a turbo button held at this frame counts as pressed.
bool turbo_pressed(int rate, uint64_t frame);
// The pad byte of one frame: held is the pad byte of what is held; buttons
// I and II follow their turbo rates, and a held turbo key gives its
// button's rate (fast when the button's turbo is off).
uint16_t frame_pad_byte(uint16_t held, bool turbo_key_i, bool turbo_key_ii, int rate_i, int rate_ii,
                       uint64_t frame);
