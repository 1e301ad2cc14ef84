// Key states from SDL's keyboard and the first game controller, copied into
// atomics on the window thread so that the emulation thread can ask for them.
//
// The handheld's buttons on a desktop keyboard: the arrows are the direction
// keys in both orientations, X is I, Z is II, Right Shift is Select, Enter is
// Run and Escape is the quit key (application button 1). Tab held runs
// without pacing. A controller drives pad 1 as well: its d-pad or left stick
// the directions, B (right face button) I, A II, Back Select, Start Run.
#include <SDL.h>

#include <atomic>

#include "platform/desktop/internal.h"
#include "platform/keys.h"

namespace {

std::atomic<uint8_t> held[256];
std::atomic<bool> fast_forward{false};
SDL_GameController* controller = nullptr;

int16_t desktop_key_state(int vk) {
    if (vk < 0 || vk > 255) return 0;
    return held[vk].load(std::memory_order_relaxed) ? key_held : int16_t(0);
}

const KeyBackend desktop_keys{desktop_key_state, nullptr};

bool button(SDL_GameControllerButton b) {
    return controller && SDL_GameControllerGetButton(controller, b);
}

bool axis_beyond(SDL_GameControllerAxis a, int sign) {
    if (!controller) return false;
    int v = SDL_GameControllerGetAxis(controller, a);
    return sign < 0 ? v < -16000 : v > 16000;
}

void open_first_controller() {
    for (int i = 0; i < SDL_NumJoysticks() && !controller; ++i)
        if (SDL_IsGameController(i)) controller = SDL_GameControllerOpen(i);
}

}  // namespace

void desktop_sample_keys() {
    const Uint8* k = SDL_GetKeyboardState(nullptr);
    auto set = [](int vk, bool down) { held[vk].store(down ? 1 : 0, std::memory_order_relaxed); };
    set(VK_UP, k[SDL_SCANCODE_UP] || button(SDL_CONTROLLER_BUTTON_DPAD_UP) ||
                   axis_beyond(SDL_CONTROLLER_AXIS_LEFTY, -1));
    set(VK_DOWN, k[SDL_SCANCODE_DOWN] || button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) ||
                     axis_beyond(SDL_CONTROLLER_AXIS_LEFTY, 1));
    set(VK_LEFT, k[SDL_SCANCODE_LEFT] || button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) ||
                     axis_beyond(SDL_CONTROLLER_AXIS_LEFTX, -1));
    set(VK_RIGHT, k[SDL_SCANCODE_RIGHT] || button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ||
                      axis_beyond(SDL_CONTROLLER_AXIS_LEFTX, 1));
    set(VK_APP3, k[SDL_SCANCODE_X] || button(SDL_CONTROLLER_BUTTON_B));
    set(VK_APP4, k[SDL_SCANCODE_Z] || button(SDL_CONTROLLER_BUTTON_A));
    set(VK_APP5, k[SDL_SCANCODE_RSHIFT] || button(SDL_CONTROLLER_BUTTON_BACK));
    set(VK_F23, k[SDL_SCANCODE_RETURN] || k[SDL_SCANCODE_KP_ENTER] || button(SDL_CONTROLLER_BUTTON_START));
    set(VK_APP1, k[SDL_SCANCODE_ESCAPE]);
    fast_forward.store(k[SDL_SCANCODE_TAB] != 0, std::memory_order_relaxed);
}

void desktop_controller_event(const SDL_Event& event) {
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        if (!controller) open_first_controller();
    } else if (event.type == SDL_CONTROLLERDEVICEREMOVED && controller) {
        SDL_Joystick* j = SDL_GameControllerGetJoystick(controller);
        if (j && SDL_JoystickInstanceID(j) == event.cdevice.which) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
            open_first_controller();
        }
    }
}

bool desktop_fast_forward_held() { return fast_forward.load(std::memory_order_relaxed); }

void desktop_install_keys() {
    for (auto& h : held) h.store(0);
    open_first_controller();
    set_key_backend(&desktop_keys);
}

void desktop_uninstall_keys() {
    set_key_backend(nullptr);
    if (controller) SDL_GameControllerClose(controller);
    controller = nullptr;
}
