// The cheats window with its RAM search, and recordings: the window thread
// edits the cheats and asks for RAM and recordings; the emulation thread
// holds the cheats' bytes after each frame, copies the RAM out between
// frames and hands each frame to the recorder.
#include <mutex>

#include "desktop/window_parts.h"
#include "frontend/cheats.h"
#include "frontend/recorder.h"
#include "machine/machine.h"

namespace {

// Not recursive, and note() and recording_path() both take it, so neither may be called with it
// held; tools_after_frame ends its locked block before it turns to the recorder for that reason.
std::mutex lock;
// Guarded by lock.
std::vector<CheatWrite> writes;            // the ticked cheats' writes, in force
std::vector<std::string> notes;            // for the player's corner
// Set together with the three arrived values under one hold of lock; draw_cheats takes them over
// and clears it.
bool cheats_arrived = false;               // a run's cheats file was read
std::vector<Cheat> arrived;
std::string arrived_path;
std::string arrived_warning;
// A RAM copy is asked for with view_wanted; tools_after_frame fills view and swaps that flag for
// view_ready, which draw_cheats consumes.
bool view_wanted = false, view_ready = false;
RamView view;
std::string card_of_run;

// The request, as against recording, which tells whether the file is open. Both threads write it:
// the window toggles it, the emulation thread clears it on failure and at the run's end.
std::atomic<bool> record_wanted{false};
std::atomic<bool> recording{false};

// Emulation thread only.
Recorder recorder;

// Window thread only.
bool window_open = false;
std::vector<Cheat> cheats;
// Also empty when the card's file could not be read: edits then take effect but are not saved.
std::string cheats_path;                   // "" while no card runs
std::string new_name, new_code, cheat_error;
RamSearch search;
int search_test = 0;                       // a SearchTest
int search_value = 0;
// What the next view is for. They stay set over the draws between the button and the view's
// arrival.
bool step_pending = false, start_pending = false;

void note(std::string text) {
    {
        std::lock_guard<std::mutex> hold(lock);
        notes.push_back(std::move(text));
    }
    desktop_wake();
}

// The cheats in force follow the list, and the file keeps it.
void cheats_changed() {
    {
        // Replaced whole under the lock, so a frame sees either the old set or the new one. The
        // file is written after the release, so a slow disk does not hold up the emulation thread.
        std::lock_guard<std::mutex> hold(lock);
        writes = active_writes(cheats);
    }
    std::string error;
    if (!cheats_path.empty() && !save_cheats(cheats_path, cheats, &error)) window_parts::toast("Cheats not saved: " + error);
}

std::string recording_path() {
    std::string card;
    {
        std::lock_guard<std::mutex> hold(lock);
        card = card_of_run;
    }
    std::string name = screenshot_file_name(card.empty() ? "marovane" : card, (long long)std::time(nullptr));
    // The screenshot name ends in ".png"; dropping those four characters turns "card-date.png"
    // into "card-date.mkv".
    name = name.substr(0, name.size() - 4) + ".mkv";
    return data_folder() + "/recordings/" + name;
}

}  // namespace

// Reads the card's file before taking the lock, then puts its cheats in force at once, without
// waiting for draw_cheats to take over the list.
void tools_run_started(Machine& m) {
    std::vector<Cheat> read;
    std::vector<std::string> warnings;
    std::string error;
    const std::string path = cheats_file_path(m);
    const bool ok = load_cheats(path, &read, &warnings, &error);
    std::lock_guard<std::mutex> hold(lock);
    arrived = read;
    // A file that cannot be read is not written over either.
    arrived_path = ok ? path : "";
    arrived_warning = ok ? (warnings.empty() ? "" : warnings[0]) : "Cheats not read: " + error;
    cheats_arrived = true;
    writes = active_writes(read);
    // A request or copy left from the previous run must not feed a search in this one.
    view_wanted = view_ready = false;
}

void tools_after_frame(Machine& m, const FrameOutput& frame) {
    {
        std::lock_guard<std::mutex> hold(lock);
        // The writes come before the copy, so a search sees the held values.
        apply_cheat_writes(m, writes);
        if (view_wanted) {
            view = ram_view(m);
            view_wanted = false;
            view_ready = true;
            desktop_wake();
        }
    }
    std::string error;
    // A difference between the request and the recorder means there is a file to open or to close;
    // when they agree, nothing changes.
    if (record_wanted.load() != recorder.is_open()) {
        if (record_wanted.load()) {
            const std::string path = recording_path();
            std::error_code ec;
            fs::create_directories(fs::path(path).parent_path(), ec);
            if (recorder.open(path, m.sound_format.rate, 2, &error)) note("Recording to " + path);
            else {
                // Without this the next frame would try to open again, with a new message each
                // time.
                record_wanted.store(false);
                note("Not recording: " + error);
            }
        } else {
            const uint64_t frames = recorder.frames();
            if (recorder.close(&error)) note("Recorded " + std::to_string(frames) + " frames");
            else note("The recording failed: " + error);
        }
    }
    // The frame that opened the file is recorded too. If the recorder is still open after a
    // failure, the next call finds it unwanted and closes it.
    if (recorder.is_open() && !recorder.add_frame(m, frame, &error)) {
        record_wanted.store(false);
        note("The recording stopped: " + error);
    }
    recording.store(recorder.is_open());
}

void tools_run_ended() {
    if (recorder.is_open()) {
        const uint64_t frames = recorder.frames();
        std::string error;
        if (recorder.close(&error)) note("Recorded " + std::to_string(frames) + " frames");
        else note("The recording failed: " + error);
    }
    // Otherwise the next run would start recording by itself.
    record_wanted.store(false);
    recording.store(false);
    std::lock_guard<std::mutex> hold(lock);
    writes.clear();
}

void toggle_recording() {
    using namespace window_parts;
    if (!run_active.load()) return;
    if (!recording_available()) {
        toast(recording_unavailable_reason());
        return;
    }
    // Only the request changes here; the file is opened or closed after the next frame.
    record_wanted.store(!record_wanted.load());
}

bool recording_now() { return recording.load() || record_wanted.load(); }

void open_cheats() {
    if (window_parts::run_active.load()) window_open = true;
}
bool cheats_open() { return window_open; }
void close_cheats() { window_open = false; }

void recording_card(const std::string& card) {
    std::lock_guard<std::mutex> hold(lock);
    card_of_run = card;
}

// Notes and a new run's cheats are taken over before window_open is tested, so this has to be
// called even while the cheats window is shut, or recording messages would not appear.
void draw_cheats() {
    using namespace window_parts;
    std::vector<std::string> said;
    {
        std::lock_guard<std::mutex> hold(lock);
        said.swap(notes);
        if (cheats_arrived) {
            cheats = arrived;
            cheats_path = arrived_path;
            if (!arrived_warning.empty()) said.push_back(arrived_warning);
            cheats_arrived = false;
            // The old candidates describe the previous run's memory.
            search = RamSearch{};
        }
        if (view_ready) {
            view_ready = false;
            // If both were asked for before the view came, starting again wins and the step is
            // dropped.
            if (start_pending) search.start(view);
            else if (step_pending) search.step(view, SearchTest(search_test), uint8_t(search_value));
            start_pending = step_pending = false;
        }
    }
    for (const std::string& s : said) toast(s);
    if (!run_active.load()) {
        window_open = false;
        // Keeps a later edit from being saved to the ended run's file.
        cheats_path.clear();
    }
    if (!window_open) return;
    ImGui::SetNextWindowSize(ImVec2(420, 360), ImGuiCond_FirstUseEver);
    if (!ImGui::Begin("Cheats", &window_open)) {
        // ImGui wants End even when Begin returns false, as for a collapsed window.
        ImGui::End();
        return;
    }
    bool changed = false;
    // Erased after the loop, so that no entry shifts while the rows are drawn.
    int remove = -1;
    for (size_t i = 0; i < cheats.size(); ++i) {
        Cheat& c = cheats[i];
        // The rows share their labels, so the index keeps their widgets apart.
        ImGui::PushID(int(i));
        changed |= ImGui::Checkbox("##on", &c.enabled);
        ImGui::SameLine();
        std::string why;
        const bool parses = parse_cheat_code(c.code, nullptr, &why);
        if (parses) ImGui::Text("%s", c.code.c_str());
        else ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "%s", c.code.c_str());
        if (!parses && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", why.c_str());
        ImGui::SameLine();
        ImGui::TextUnformatted(c.name.c_str());
        ImGui::SameLine();
        if (ImGui::SmallButton("Remove")) remove = int(i);
        ImGui::PopID();
    }
    if (remove >= 0) {
        cheats.erase(cheats.begin() + remove);
        changed = true;
    }
    ImGui::Separator();
    // The text is copied back at each draw, cut to 127 characters; the result is true only on
    // Enter.
    auto field = [](const char* label, std::string* text, float width) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s", text->c_str());
        ImGui::SetNextItemWidth(width);
        const bool enter = ImGui::InputText(label, buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue);
        *text = buf;
        return enter;
    };
    bool add = field("Code", &new_code, 150);
    ImGui::SameLine();
    // Unlike ||, |= still draws the field when Enter was pressed in the one before.
    add |= field("Name", &new_name, 120);
    ImGui::SameLine();
    add |= ImGui::Button("Add");
    if (add) {
        // A code that does not parse stays in its field to be corrected, with the reason shown
        // below.
        if (parse_cheat_code(new_code, nullptr, &cheat_error)) {
            cheats.push_back(Cheat{new_name, new_code, true});
            new_code.clear();
            new_name.clear();
            cheat_error.clear();
            changed = true;
        }
    }
    if (!cheat_error.empty()) ImGui::TextColored(ImVec4(1, 0.4f, 0.4f, 1), "%s", cheat_error.c_str());
    ImGui::TextDisabled("ADDR:VALUE or ADDR:VALUE?COMPARE, hexadecimal; work RAM 2000-3FFF");
    if (changed) cheats_changed();

    ImGui::Separator();
    ImGui::TextUnformatted("RAM search");
    auto ask = [](bool start) {
        std::lock_guard<std::mutex> hold(lock);
        view_wanted = true;
        (start ? start_pending : step_pending) = true;
    };
    if (ImGui::Button(search.started() ? "Start again" : "Start")) ask(true);
    if (search.started()) {
        // The chosen index is cast to a SearchTest, so this order has to match the enum's.
        const char* tests[] = {"equal to", "less than before", "greater than before", "changed", "unchanged"};
        ImGui::SameLine();
        ImGui::SetNextItemWidth(150);
        ImGui::Combo("##test", &search_test, tests, 5);
        if (search_test == int(SearchTest::equal)) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(90);
            ImGui::InputInt("##value", &search_value, 1, 16, ImGuiInputTextFlags_CharsHexadecimal);
            // Kept to a byte because the step casts it to uint8_t: 100 hexadecimal becomes FF
            // here, where the cast alone would give 0.
            search_value = search_value < 0 ? 0 : search_value > 255 ? 255 : search_value;
        }
        ImGui::SameLine();
        if (ImGui::Button("Step")) ask(false);
        const auto& found = search.candidates();
        ImGui::Text("%zu addresses", found.size());
        for (size_t i = 0; i < found.size() && i < 12; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%06X = %02X", unsigned(found[i]), unsigned(search.last(found[i])));
            ImGui::PushID(int(i));
            ImGui::TextUnformatted(line);
            ImGui::SameLine();
            if (ImGui::SmallButton("Hold")) {
                char code[32];
                // Only fills the Code field, and Add puts it in force: address 2010 last seen as 5
                // gives "002010:05".
                std::snprintf(code, sizeof code, "%06X:%02X", unsigned(found[i]), unsigned(search.last(found[i])));
                new_code = code;
            }
            ImGui::PopID();
        }
    }
    ImGui::End();
}
