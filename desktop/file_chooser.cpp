/*
 * Lets the player pick a file from a folder list drawn anew each frame, with everything it knows
 * held in one shared object. chooser_begin() resets that object and lists the starting folder;
 * chooser_draw() then turns clicks and typing into enter(), which changes folder, or accept(),
 * which checks the name. The key and pad functions change the same state without drawing. Choosing
 * or cancelling closes the chooser and leaves an outcome for chooser_take_outcome(), after which
 * the caller reads chooser_result() or reopens with chooser_refuse(). Nothing is locked, so the
 * calls belong on one thread.
 */
#include "desktop/file_chooser.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// One row of the list. The name is bare, so it has to be joined to chooser.folder to make a path.
struct Entry {
    std::string name;
    bool folder;
};

struct Chooser {
    std::string title;
    std::string filter_text;
    std::vector<std::string> patterns;
    std::string default_extension;
    unsigned max_path = 0;
    fs::path folder;
    // In the order shown. With a [..] row in front, entry i is row i + 1, otherwise row i;
    // chooser_draw() and chooser_move() must count alike.
    std::vector<Entry> entries;
    std::string list_error;
    char name[1024] = {};
    // Why the last name was refused, shown under the buttons; empty when there is nothing to say.
    std::string note;
    int outcome = 0;
    bool open = false;
    std::string result;
    bool first_frame = true;
    int cursor = -1;          // the row the keys are on: 0 is [..] where there is one
    bool cursor_moved = false;
    bool reload_name = false; // the name field takes the name put in it from outside
    bool choose = false;      // chosen from the keys or a pad: taken at the next drawing
} chooser;

// The root counts as its own parent, so has_parent_path() alone would offer [..] there too.
bool has_parent() { return chooser.folder.has_parent_path() && chooser.folder != chooser.folder.root_path(); }

// Works byte by byte. The cast matters because std::tolower is undefined for negative values,
// which a plain char above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void list_folder() {
    chooser.entries.clear();
    chooser.list_error.clear();
    std::error_code ec;
    // With this option a folder that may not be read gives an empty list and no error; other
    // failures land in list_error.
    fs::directory_iterator it(chooser.folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        chooser.list_error = chooser.folder.string() + ": " + ec.message();
        return;
    }
    for (const fs::directory_entry& e : it) {
        std::string n = e.path().filename().string();
        if (n.empty() || n[0] == '.') continue;
        std::error_code kind_ec;
        // Links are followed, so a link to a folder is a folder. If the kind can't be read the
        // entry is treated as a file and has to match a pattern.
        bool folder = e.is_directory(kind_ec);
        if (!folder) {
            bool wanted = chooser.patterns.empty();
            for (const std::string& p : chooser.patterns) wanted = wanted || matches_pattern(n, p);
            if (!wanted) continue;
        }
        chooser.entries.push_back(Entry{n, folder});
    }
    // Folders come first, then names without regard to case: files b.a and A.a with folder Z sort
    // as Z, A.a, b.a.
    std::sort(chooser.entries.begin(), chooser.entries.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return lower(a.name) < lower(b.name);
    });
}

void enter(const fs::path& folder) {
    std::error_code ec;
    // Resolves links and ".." parts. has_parent() and the [..] row work on the path's text, where
    // the parent of "/carts/rpg/.." would be "/carts/rpg" and not the folder above.
    fs::path canonical = fs::weakly_canonical(folder, ec);
    chooser.folder = ec ? folder : canonical;
    // Row numbers of the old folder mean nothing in the new one; -1 is no row.
    chooser.cursor = -1;
    list_folder();
}

void accept() {
    std::error_code ec;
    // A folder's path typed in the name box opens that folder.
    std::string typed = chosen_path(chooser.folder.string(), chooser.name, nullptr);
    // Tried without the default extension first, or a folder "rpg" would be looked for as
    // "rpg.ext". This is also how the ".." that chooser_move() puts in the name box goes up a
    // folder.
    if (chooser.name[0] && fs::is_directory(typed, ec)) {
        enter(typed);
        chooser.name[0] = 0;
        chooser.note.clear();   // a refusal's reason was about another file
        chooser.first_frame = true;   // the name box keeps the keyboard
        return;
    }
    std::string path = chosen_path(chooser.folder.string(), chooser.name, chooser.default_extension.c_str());
    // max_path counts the terminator: with 260, a path of 259 bytes passes and one of 260 is
    // refused. The chooser stays open with the note.
    if (path.size() + 1 > chooser.max_path) {
        chooser.note = "That path is too long for the card slot (" + std::to_string(chooser.max_path - 1) +
                       " characters at most).";
        return;
    }
    chooser.result = path;
    chooser.outcome = 1;
    chooser.open = false;
}

}  // namespace

// Walks the text and pattern pairs up to the index-th, then splits its pattern at the semicolons.
// "Carts\0*.a;*.b\0\0" with index 1 gives "*.a" and "*.b". A null filter, index 0 or an index past
// the last pair gives an empty list, which list_folder() takes as every file wanted.
std::vector<std::string> filter_patterns(const char* filter, unsigned index) {
    std::vector<std::string> out;
    if (!filter || index == 0) return out;
    const char* p = filter;
    for (unsigned i = 1; *p; ++i) {
        const char* text_end = p + std::strlen(p);
        const char* pattern = text_end + 1;
        if (i == index) {
            std::string all(pattern);
            size_t start = 0;
            // start may equal the size after a closing semicolon; substr then yields an empty
            // piece, which is dropped.
            while (start <= all.size()) {
                size_t semi = all.find(';', start);
                std::string one = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
                if (!one.empty()) out.push_back(one);
                if (semi == std::string::npos) break;
                start = semi + 1;
            }
            return out;
        }
        p = pattern + std::strlen(pattern) + 1;
    }
    return out;
}

bool matches_pattern(const std::string& name, const std::string& pattern) {
    // Patterns are "*" or "*.ext", compared without regard to case as the
    // handheld's file system did.
    if (pattern == "*" || pattern == "*.*") return true;
    // Just the leading star is a wildcard; the rest must be the name's ending. "*.a" matches
    // "Game.A" but not a file called ".a", since the star has to stand for at least one character.
    if (pattern.size() >= 2 && pattern[0] == '*') {
        std::string tail = lower(pattern.substr(1));
        std::string n = lower(name);
        return n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
    }
    return lower(name) == lower(pattern);
}

std::string chosen_path(const std::string& folder, const std::string& name, const char* default_extension) {
    fs::path p(name);
    // A name ending in a slash means a folder and gets no extension. In folder "/carts" with
    // extension "a", "game" becomes "/carts/game.a" and "../x" becomes "/x.a"; an absolute name
    // ignores the folder.
    if (default_extension && *default_extension && !p.has_extension() && !name.empty() && name.back() != '/')
        p += std::string(".") + default_extension;
    if (p.is_relative()) p = fs::path(folder) / p;
    return p.lexically_normal().string();
}

void chooser_begin(const ChooserRequest& r) {
    // Clears what an earlier use left, an outcome not yet taken included.
    chooser = Chooser();
    chooser.title = r.title.empty() ? "Open" : r.title;
    chooser.filter_text = r.filter ? r.filter : "";
    chooser.patterns = filter_patterns(r.filter, r.filter_index ? r.filter_index : 1);
    chooser.default_extension = r.default_extension;
    chooser.max_path = unsigned(r.max_path);
    std::snprintf(chooser.name, sizeof chooser.name, "%s", r.name.c_str());
    std::error_code ec;
    fs::path start = r.folder;
    // A starting folder that is gone falls back to the current one, and to the root if that can't
    // be had either.
    if (start.empty() || !fs::is_directory(start, ec)) start = fs::current_path(ec);
    if (ec) start = "/";
    enter(start);
    chooser.open = true;
}

bool chooser_is_open() { return chooser.open; }

int chooser_take_outcome() {
    int o = chooser.outcome;
    chooser.outcome = 0;
    return o;
}

// Folder, list and typed name are still as accept() left them, so the player can correct the
// choice in place.
void chooser_refuse(const std::string& why) {
    chooser.note = why;
    chooser.open = true;
    chooser.first_frame = true;
}


std::string chooser_folder() { return chooser.folder.string(); }

std::string chooser_name() { return chooser.name; }

void chooser_draw(int window_width, int window_height) {
    float w = std::min(float(window_width) - 16, 460.0f);
    float h = std::min(float(window_height) - 16, 420.0f);
    ImGui::SetNextWindowPos(ImVec2((float(window_width) - w) / 2, (float(window_height) - h) / 2));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::SetNextWindowFocus();
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(chooser.title.c_str(), nullptr, flags)) {
        ImGui::TextWrapped("%s", chooser.folder.string().c_str());
        // Room below the list for the name, the buttons and a refusal's reason.
        float below = ImGui::GetFrameHeightWithSpacing() * (chooser.note.empty() ? 3.0f : 5.0f);
        float list_height = ImGui::GetContentRegionAvail().y - below;
        if (ImGui::BeginChild("files", ImVec2(0, list_height), true)) {
            const int parent = has_parent() ? 1 : 0;
            // Scrolls once per cursor move. Were the flag left set, the list would jump back to
            // the cursor each frame and could not be scrolled by hand.
            auto follow = [](int row) {
                if (row == chooser.cursor && chooser.cursor_moved) {
                    ImGui::SetScrollHereY();
                    chooser.cursor_moved = false;
                }
            };
            if (parent) {
                // A single click on a folder row does nothing; it takes a double click to open it.
                if (ImGui::Selectable("[..]", chooser.cursor == 0, ImGuiSelectableFlags_AllowDoubleClick) &&
                    ImGui::IsMouseDoubleClicked(0))
                    enter(chooser.folder.parent_path());
                follow(0);
            }
            if (!chooser.list_error.empty()) ImGui::TextWrapped("%s", chooser.list_error.c_str());
            std::vector<Entry> shown = chooser.entries;   // entering a folder rebuilds the list
            int row = parent;
            for (const Entry& e : shown) {
                std::string label = e.folder ? "[" + e.name + "]" : e.name;
                bool selected = row == chooser.cursor || (!e.folder && e.name == chooser.name);
                follow(row++);
                if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                    if (e.folder) {
                        if (ImGui::IsMouseDoubleClicked(0)) {
                            enter(chooser.folder / e.name);
                            chooser.note.clear();
                            // The remaining rows belong to the folder just left.
                            break;
                        }
                    } else {
                        std::snprintf(chooser.name, sizeof chooser.name, "%s", e.name.c_str());
                        chooser.note.clear();
                        // The name box already holds this row's name, which is what accept()
                        // reads.
                        if (ImGui::IsMouseDoubleClicked(0)) accept();
                    }
                }
            }
        }
        // EndChild() and End() are due even when their Begin calls return false, so both stand
        // outside the ifs.
        ImGui::EndChild();
        ImGui::SetNextItemWidth(-1);
        // A field being edited keeps its own copy of the text: let it go
        // so that it shows the name the list's cursor put there.
        if (chooser.reload_name) ImGui::ClearActiveID();
        chooser.reload_name = false;
        // Applies to the next widget, so it must stay directly before the name field.
        if (chooser.first_frame) ImGui::SetKeyboardFocusHere();
        chooser.first_frame = false;
        // All of the name is selected: what is typed replaces it.
        if (ImGui::InputText("##name", chooser.name, sizeof chooser.name,
                             ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll) ||
            chooser.choose) {
            // The field comes first in the condition so that it is drawn even when a choice is
            // waiting; Enter and a waiting choice in the same frame count as one.
            chooser.choose = false;
            accept();
        }
        const char* filter_label = chooser.filter_text.c_str();
        ImGui::SetNextItemWidth(w * 0.45f);
        if (ImGui::BeginCombo("##filter", filter_label)) {
            ImGui::Selectable(filter_label, true);
            ImGui::EndCombo();
        }
        ImGui::SameLine();
        if (ImGui::Button("OK", ImVec2(70, 0))) accept();
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(70, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
            chooser.outcome = -1;
            chooser.open = false;
        }
        if (!chooser.note.empty()) ImGui::TextWrapped("%s", chooser.note.c_str());
    }
    ImGui::End();
}

std::string chooser_result() { return chooser.result; }

void chooser_move(int rows) {
    if (!chooser.open) return;
    const int parent = has_parent() ? 1 : 0;
    const int count = int(chooser.entries.size()) + parent;
    if (count == 0) return;
    // From no row (-1) either direction lands on row 0. With [..] and 3 entries the last row is 3,
    // which is entries[2]; the ends don't wrap.
    chooser.cursor = std::clamp(chooser.cursor + rows, 0, count - 1);
    chooser.cursor_moved = true;
    const std::string name = chooser.cursor < parent ? ".." : chooser.entries[size_t(chooser.cursor - parent)].name;
    std::snprintf(chooser.name, sizeof chooser.name, "%s", name.c_str());
    chooser.reload_name = true;
    chooser.first_frame = true;   // the name field has the keys, all of it selected
}

// A choice made while the chooser is closed is dropped.
void chooser_choose() { chooser.choose = chooser.open; }

void chooser_cancel() {
    if (!chooser.open) return;
    chooser.outcome = -1;
    chooser.open = false;
}
