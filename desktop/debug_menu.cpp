// The Debug menu and the debugger's windows: which are open, and the key
// that breaks into the game and lets it go on.
#include <imgui.h>

#include "desktop/debug_session.h"
#include "desktop/window_parts.h"

namespace {

bool cpu_open = false, memory_open = false, video_open = false, sound_open = false, events_open = false;
bool recording = false;

void windows_changed() {
    debug_session_set_windows_open(cpu_open || memory_open || video_open || sound_open || events_open);
    // The events are recorded only while their window is open: recording
    // runs the checked loop.
    if (events_open != recording) {
        recording = events_open;
        debug_change([](Debugger& d) { d.record_events(recording); });
    }
}

}  // namespace

void draw_debug_menu() {
    if (!ImGui::BeginMenu("Debug")) return;
    const bool stopped = debug_stopped();
    const std::string key = window_parts::shortcut_of(act_debug_break);
    if (ImGui::MenuItem(stopped ? "Go" : "Break", key.empty() ? nullptr : key.c_str())) stopped ? debug_go() : debug_break();
    ImGui::Separator();
    ImGui::MenuItem("CPU", nullptr, &cpu_open);
    ImGui::MenuItem("Memory", nullptr, &memory_open);
    ImGui::MenuItem("Video", nullptr, &video_open);
    ImGui::MenuItem("Sound", nullptr, &sound_open);
    ImGui::MenuItem("Events", nullptr, &events_open);
    windows_changed();
    ImGui::EndMenu();
}

void debug_break_or_go() {
    if (debug_stopped()) {
        debug_go();
    } else {
        // Breaking shows where: the CPU window opens.
        cpu_open = true;
        windows_changed();
        debug_break();
    }
}

void debug_open_all_windows() {
    cpu_open = memory_open = video_open = sound_open = events_open = true;
    windows_changed();
}

// Where a window first opens: the five share the program's window, three
// across the top (CPU, Memory, Video) and two below (Sound, and Events two
// columns wide).
void place(int cell, int columns = 1) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float top = ImGui::GetFrameHeight(), w = size.x / 3, h = (size.y - top) / 2;
    ImGui::SetNextWindowPos(ImVec2(float(cell % 3) * w, top + float(cell / 3) * h), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(w * float(columns), h), ImGuiCond_FirstUseEver);
}

void draw_debug_windows() {
    if (cpu_open) {
        place(0);
        draw_cpu_window(&cpu_open);
    }
    if (memory_open) {
        place(1);
        draw_memory_window(&memory_open);
    }
    if (video_open) {
        place(2);
        draw_video_window(&video_open, window_parts::app.renderer);
    }
    if (sound_open) {
        place(3);
        draw_sound_window(&sound_open);
    }
    if (events_open) {
        place(4, 2);
        draw_events_window(&events_open);
    }
    windows_changed();
}
