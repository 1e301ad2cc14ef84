// Key states of the handheld's buttons, and the seam to the backend that
// answers them (headless script or desktop keyboard).
#pragma once
#include <cstdint>

// Virtual-key codes as the handheld numbers its keys.
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_F23 = 0x86;    // the Run button
constexpr int VK_APP1 = 0xC1;   // application button 1: quit
constexpr int VK_APP2 = 0xC2;
constexpr int VK_APP3 = 0xC3;   // button I
constexpr int VK_APP4 = 0xC4;   // button II
constexpr int VK_APP5 = 0xC5;   // Select
constexpr int VK_APP6 = 0xC6;

// The top byte of the result is nonzero while the key is held.
constexpr int16_t key_held = int16_t(0x8000);

// Asked once per key per frame by poll_input, on the emulation thread.
int16_t GetAsyncKeyState(int vk);
// Called by poll_input before it asks for the keys of a new frame.
void begin_key_sample();

struct KeyBackend {
    int16_t (*key_state)(int vk);   // must be safe to call from any thread
    void (*begin_sample)();         // may be null
};

// Installs a backend; the headless one is in force until a front end sets
// its own. The record must outlive its use.
void set_key_backend(const KeyBackend* backend);
