// The debugger in the desktop program: the run's side, which takes each
// frame through the debugger and waits at a stop, and what the windows read
// and ask for. The windows read a copy of the machine the run makes at each
// stop and, while they are open, at each frame's end; nothing of the
// running machine is read from the window thread while it runs.
#pragma once
#include <functional>
#include <string>

#include "debug/debugger.h"

struct Machine;
struct FrameInput;
struct FrameOutput;

// Emulation thread: the frame driver's run.
const FrameOutput& debug_session_frame(void* context, Machine& m, const FrameInput& input);
// Any thread: a run waiting at a stop goes on (the run is ending).
void debug_session_release();

// Window thread.
void debug_session_set_windows_open(bool open);
// Before a run: labels to load and a breakpoint to arm at its start
// (an address or a label; empty for none). Returns 0 with *error.
int debug_session_prepare(const std::string& symbols, const std::string& break_at, std::string* error);
void debug_break();                 // stop before the next instruction
void debug_go();                    // on from a stop
void debug_step(StepKind kind);     // one step from a stop
bool debug_stopped();
// Reads the copy of the machine and the debugger, under the session's lock;
// false when there is no copy yet.
bool debug_read(const std::function<void(const Machine& copy, const Debugger& d)>& read);
// Changes the debugger (breakpoints, labels) under the lock.
void debug_change(const std::function<void(Debugger& d)>& change);
// Writes a byte where the processor sees it, in the stopped machine and its
// copy; false while the game runs.
bool debug_poke(uint16_t address, uint8_t value);
// The memories the Memory window shows, in its order.
enum class DebugMemory { cpu_view, work_ram, backup_ram, card_bank, vram, sprite_table, colour_table };
// Changes unit `index` of a memory of the stopped machine (a byte, or a
// word of the display's memories), with what the machine derives from it
// (tiles, sprites, colours) following. Card banks are ROM: false.
bool debug_poke_memory(DebugMemory memory, uint32_t index, unsigned value);

// The windows, each in a file of its own; the menu that opens them.
void draw_debug_menu();
void draw_debug_windows();
void debug_break_or_go();        // the break key (F9)
void debug_open_all_windows();   // --debug-windows: the five
void draw_cpu_window(bool* open);
void draw_memory_window(bool* open);
void draw_video_window(bool* open, struct SDL_Renderer* renderer);
void draw_sound_window(bool* open);
void draw_events_window(bool* open);
