// Keys and game controllers. The window thread reads the keyboard and the
// controllers against the bindings into atomics; the emulation thread, once
// per frame, turns them into the frame's pad bytes with turbo applied.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "desktop/internal.h"

namespace {

// Written by desktop_publish_input() and read by the emulation thread. Each value stands alone, so
// relaxed order is enough; a reader may see some values of one publish beside others of the next.
std::atomic<uint16_t> held_pads[max_pads];
std::atomic<uint8_t> held_turbo[max_pads];   // bit 0 turbo I, bit 1 turbo II
std::atomic<bool> held_quit{false};
std::atomic<bool> fast_forward{false};
std::atomic<bool> rewind_held{false};
std::atomic<int> turbo_rate_i{turbo_off};
std::atomic<int> turbo_rate_ii{turbo_off};
// Numbers the frames for turbo. desktop_reset_keys() leaves it running.
std::atomic<uint64_t> frames_sampled{0};

std::atomic<uint8_t> stylus{0};
std::atomic<int> mouse_dx{0}, mouse_dy{0};
std::atomic<uint16_t> mouse_buttons{0};
// Emulation thread only: the pixels short of a whole count.
int mouse_rest_x = 0, mouse_rest_y = 0;

// Window thread only: open controllers in the order they came.
SDL_GameController* controllers[max_pads] = {};

// Puts the controller in the first free slot, and the slot decides the pad: if pad 1's is pulled
// out while pad 2's stays, the next one plugged in becomes pad 1. With no free slot it is not
// opened.
void open_controller(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // SDL can report a controller that is already open; a second slot would make it drive two
    // pads.
    for (SDL_GameController* c : controllers)
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return;
    for (SDL_GameController*& c : controllers)
        if (!c) {
            c = SDL_GameControllerOpen(device_index);
            return;
        }
}

// The axis runs from -32768 to 32767, so the stick has to go about halfway before it counts and
// small drift around the centre is ignored.
bool axis_beyond(SDL_GameController* c, SDL_GameControllerAxis a, int sign) {
    int v = SDL_GameControllerGetAxis(c, a);
    return sign < 0 ? v < -16000 : v > 16000;
}

}  // namespace

void desktop_sample_pads(uint16_t (&pads)[max_pads], bool* quit) {
    // fetch_add returns the count before this frame, so the first frame is number 0. A second call
    // within a frame would push the turbo's frame number ahead.
    uint64_t frame = frames_sampled.fetch_add(1, std::memory_order_relaxed);
    int ri = turbo_rate_i.load(std::memory_order_relaxed);
    int rii = turbo_rate_ii.load(std::memory_order_relaxed);
    for (int p = 0; p < max_pads; ++p) {
        uint8_t t = held_turbo[p].load(std::memory_order_relaxed);
        pads[p] = frame_pad_byte(held_pads[p].load(std::memory_order_relaxed), t & 1, t & 2, ri, rii, frame);
    }
    // Added after the turbo step, so the stylus's buttons are not subject to turbo.
    pads[0] |= stylus.load(std::memory_order_relaxed);
    *quit = held_quit.load(std::memory_order_relaxed);
}

void desktop_set_stylus(uint8_t buttons) { stylus.store(buttons, std::memory_order_relaxed); }

// Adds up rather than overwrites, because several window frames may pass before the emulation
// thread collects the motion.
void desktop_add_mouse_motion(int dx, int dy) {
    mouse_dx.fetch_add(dx, std::memory_order_relaxed);
    mouse_dy.fetch_add(dy, std::memory_order_relaxed);
}

void desktop_set_mouse_buttons(uint16_t buttons) { mouse_buttons.store(buttons, std::memory_order_relaxed); }

MouseMotion desktop_take_mouse_motion(int scale) {
    // Keeps the divisions below from dividing by zero.
    if (scale < 1) scale = 1;
    // Reading and zeroing are one step, so motion added by the window thread meanwhile is kept for
    // the next call.
    const int x = mouse_rest_x + mouse_dx.exchange(0, std::memory_order_relaxed);
    const int y = mouse_rest_y + mouse_dy.exchange(0, std::memory_order_relaxed);
    // At scale 4 a motion of 10 gives 2 counts and a rest of 2; 3 more pixels then make 5, so 1
    // count and a rest of 1. Division and remainder both round toward zero, so leftward and upward
    // motion behaves the same with the sign turned.
    mouse_rest_x = x % scale;
    mouse_rest_y = y % scale;
    auto counts = [](int v) { return int16_t(std::clamp(v, -32767, 32767)); };
    return {counts(x / scale), counts(y / scale)};
}

uint16_t desktop_mouse_buttons() { return mouse_buttons.load(std::memory_order_relaxed); }

HeldInput desktop_sample_input(const Bindings& bindings, int pads_in_use, bool keyboard_enabled,
                               bool quit_from_key) {
    // Starts with everything released, so a key let go needs no handling of its own.
    HeldInput in;
    int count = 0;
    const Uint8* k = SDL_GetKeyboardState(&count);
    SDL_Keymod sdl_mods = SDL_GetModState();
    // Left and right keys count alike, and lock keys such as Caps Lock are left out so that they
    // can't spoil the exact comparison in in_chord.
    uint16_t mods = uint16_t(((sdl_mods & KMOD_CTRL) ? mod_ctrl : 0) | ((sdl_mods & KMOD_SHIFT) ? mod_shift : 0) |
                             ((sdl_mods & KMOD_ALT) ? mod_alt : 0));
    // A key that is half of a program chord held now (Return in Alt+Return)
    // is the chord's, not the pad's.
    auto in_chord = [&](int32_t code) {
        // The modifiers must match exactly: with Alt+Return bound, Return is withheld from the
        // pads under Alt alone but not under Ctrl+Alt.
        if (!mods) return false;
        for (int a = 0; a < action_count; ++a)
            if (action_info(a).kind == ActionKind::press)
                for (const KeyChord& c : bindings[size_t(a)].keys)
                    if (c.code == code && c.mods && c.mods == mods) return true;
        return false;
    };
    auto key_down = [&](const KeyChord& chord) {
        if (!chord.code) return false;
        // Bindings hold key codes, which follow the keyboard layout, while SDL's state array is
        // indexed by scan code. The chord's own modifiers are not asked for here.
        SDL_Scancode sc = SDL_GetScancodeFromKey(chord.code);
        return sc > SDL_SCANCODE_UNKNOWN && int(sc) < count && k[sc] && !in_chord(chord.code);
    };
    for (int a = 0; a < action_count; ++a) {
        const ActionInfo& info = action_info(a);
        // Press actions have no place in HeldInput; here they matter just for in_chord.
        if (info.kind == ActionKind::press) continue;
        bool down = false;
        if (keyboard_enabled)
            for (const KeyChord& chord : bindings[size_t(a)].keys) down = down || key_down(chord);
        int button = bindings[size_t(a)].button;
        for (int p = 0; p < max_pads && p < pads_in_use; ++p) {
            // A pad's actions are its own keys and its own controller's
            // buttons; the program's held actions come from any of them.
            const bool pad_action = info.kind == ActionKind::pad;
            if (pad_action && info.pad != p) continue;
            SDL_GameController* c = controllers[p];
            // For the program's actions the keyboard counts as pad 1, so a turbo key acts on pad 1
            // while a controller's turbo button acts on that controller's own pad. A negative
            // button means none is bound. With keyboard_enabled false the controllers are ignored
            // as well.
            bool pressed = ((pad_action || p == 0) && down) ||
                           (c && keyboard_enabled && button >= 0 &&
                            SDL_GameControllerGetButton(c, SDL_GameControllerButton(button)));
            if (!pressed) continue;
            if (pad_action) in.pads[p] |= info.pad_bit;
            else if (a == act_turbo_i) in.turbo[p][0] = true;
            else if (a == act_turbo_ii) in.turbo[p][1] = true;
            else if (a == act_quit) in.quit = quit_from_key;
            else if (a == act_fast_forward) in.fast_forward = true;
            else if (a == act_rewind) in.rewind = true;
        }
    }
    // The left stick moves as the d-pad does.
    for (int p = 0; keyboard_enabled && p < max_pads && p < pads_in_use; ++p) {
        SDL_GameController* c = controllers[p];
        if (!c) continue;
        // SDL's vertical axis grows downward, so negative is up (0x10) and positive down (0x40).
        // The bits are added to those of keys and buttons, and a diagonal sets two.
        if (axis_beyond(c, SDL_CONTROLLER_AXIS_LEFTY, -1)) in.pads[p] |= 0x10;
        if (axis_beyond(c, SDL_CONTROLLER_AXIS_LEFTY, 1)) in.pads[p] |= 0x40;
        if (axis_beyond(c, SDL_CONTROLLER_AXIS_LEFTX, -1)) in.pads[p] |= 0x80;
        if (axis_beyond(c, SDL_CONTROLLER_AXIS_LEFTX, 1)) in.pads[p] |= 0x20;
    }
    return in;
}

// Stores the whole state, releases included, so it has to be called again after each sampling for
// a let-go key to reach the emulation thread. Both turbo keys held give 3.
void desktop_publish_input(const HeldInput& held) {
    for (int p = 0; p < max_pads; ++p) {
        held_pads[p].store(held.pads[p], std::memory_order_relaxed);
        held_turbo[p].store(uint8_t((held.turbo[p][0] ? 1 : 0) | (held.turbo[p][1] ? 2 : 0)),
                            std::memory_order_relaxed);
    }
    held_quit.store(held.quit, std::memory_order_relaxed);
    fast_forward.store(held.fast_forward, std::memory_order_relaxed);
    rewind_held.store(held.rewind, std::memory_order_relaxed);
}

void desktop_set_turbo(int rate_i, int rate_ii) {
    turbo_rate_i.store(rate_i, std::memory_order_relaxed);
    turbo_rate_ii.store(rate_ii, std::memory_order_relaxed);
}

uint64_t desktop_frames_sampled() { return frames_sampled.load(std::memory_order_relaxed); }

bool desktop_fast_forward_held() { return fast_forward.load(std::memory_order_relaxed); }

bool desktop_rewind_held() { return rewind_held.load(std::memory_order_relaxed); }

bool desktop_quit_held() { return held_quit.load(std::memory_order_relaxed); }

std::string desktop_controller_event(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        int before = desktop_controllers_open();
        open_controller(event.cdevice.which);
        // An unchanged count covers a device that is no game controller, one already open, a full
        // table and a failed opening: none of them is worth a message.
        if (desktop_controllers_open() == before) return "";
        for (int p = 0; p < max_pads; ++p) {
            SDL_GameController* c = controllers[p];
            // For an added device, which is a device index and has to be turned into an instance
            // id; for a removed one below it is the instance id already.
            if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) ==
                         SDL_JoystickGetDeviceInstanceID(event.cdevice.which)) {
                const char* name = SDL_GameControllerName(c);
                return std::string(name ? name : "Controller") + " plugged in: pad " + std::to_string(p + 1);
            }
        }
        return "";
    }
    if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
        for (int p = 0; p < max_pads; ++p) {
            SDL_GameController*& c = controllers[p];
            if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == event.cdevice.which) {
                SDL_GameControllerClose(c);
                // Frees the slot for the next controller and keeps the closed pointer from being
                // read in desktop_sample_input().
                c = nullptr;
                return "Controller of pad " + std::to_string(p + 1) + " pulled out";
            }
        }
    }
    return "";
}

int desktop_controllers_open() {
    int n = 0;
    for (SDL_GameController* c : controllers) n += c != nullptr;
    return n;
}

// Also clears the mouse rests, which are plain variables of the emulation thread, so call it while
// that thread is not sampling. Turbo rates and open controllers are kept.
void desktop_reset_keys() {
    for (int p = 0; p < max_pads; ++p) {
        held_pads[p].store(0);
        held_turbo[p].store(0);
    }
    held_quit.store(false);
    fast_forward.store(false);
    rewind_held.store(false);
    stylus.store(0);
    mouse_dx.store(0);
    mouse_dy.store(0);
    mouse_buttons.store(0);
    mouse_rest_x = mouse_rest_y = 0;
    // Controllers already plugged in are opened as SDL reports them
    // (SDL_CONTROLLERDEVICEADDED comes for each at start-up).
}

// Emptied slots make a second call harmless and let open_controller() fill them again.
void desktop_close_controllers() {
    for (SDL_GameController*& c : controllers) {
        if (c) SDL_GameControllerClose(c);
        c = nullptr;
    }
}
