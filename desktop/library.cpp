// The card library: a list of the .pce files in the folders the player
// added, with each card's name, size, last play and a thumbnail (its newest
// screenshot, or the last picture of its last run). Typing filters the
// list, the arrow keys choose, Enter or a double click starts the card.
#include <png.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <imgui_internal.h>

#include "desktop/window_parts.h"
#include "frontend/image_files.h"
#include "machine/digest.h"

namespace {

using namespace window_parts;

struct Entry {
    std::string path, name;
    uintmax_t size = 0;
    std::time_t played = 0;
    std::string thumbnail;           // a PNG, or ""
};

// A null texture with a stamp marks a PNG that gave no picture, so thumb() does not decode it
// again each frame. The thumbs map owns the textures.
struct Thumb {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    fs::file_time_type stamp{};
};

bool shown = false;
// Set once the file has been read. write_library() writes the whole file from memory, so writing
// before a read would drop the folders in it.
bool loaded = false;
std::vector<std::string> folders;
std::map<std::string, std::time_t> played;   // by the card's path
std::vector<Entry> entries;
std::map<std::string, Thumb> thumbs;         // by the PNG's path
std::string filter, new_folder, note;
// An index into the filtered list that draw_library() builds, not into entries.
int selected = 0;
bool focus_filter = false;

constexpr size_t most_cards = 5000;

std::string library_file() { return library_file_path(app.config_file.empty() ? config_path() : app.config_file); }

// This form is the key for played and the source of the thumbnail's name, so one card must give
// one spelling: "/a/b/../c.pce" becomes "/a/c.pce". If the path cannot be resolved it is returned
// as given.
std::string absolute_of(const std::string& path) {
    std::error_code ec;
    fs::path a = fs::absolute(path, ec);
    return ec ? path : a.lexically_normal().string();
}

// Replaces what is in memory. A missing file simply leaves both lists empty, and lines of any
// other kind, the heading among them, are skipped.
void read_library() {
    loaded = true;
    folders.clear();
    played.clear();
    std::ifstream in(library_file());
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("folder=", 0) == 0 && line.size() > 7) folders.push_back(line.substr(7));
        else if (line.rfind("played=", 0) == 0) {
            // Only the first space separates, so paths may hold spaces: in "played=1700000000
            // /cards/My Game.pce" the space is at 17, the 10 characters from 7 are the time and
            // the rest is the path.
            const size_t space = line.find(' ', 7);
            if (space == std::string::npos) continue;
            played[line.substr(space + 1)] = std::time_t(std::atoll(line.substr(7, space - 7).c_str()));
        }
    }
}

void write_library() {
    std::ostringstream out;
    out << "# Marovane's card library: the folders it lists, and when each card was last played.\n";
    for (const std::string& f : folders) out << "folder=" << f << "\n";
    for (const auto& [path, when] : played) out << "played=" << (long long)when << " " << path << "\n";
    const std::string path = library_file();
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The text goes to a second file that then takes the old one's place, so a failed write leaves
    // the old library as it was.
    const std::string temp = path + ".new";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << out.str();
        // Flushing here brings out a write error, such as a full disk, before the rename can
        // replace the old file.
        if (!file.flush()) {
            toast("The card library's folders were not saved: " + path);
            return;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) toast("The card library's folders were not saved: " + path + ": " + ec.message());
}

// A hash of the whole path gives a flat file name, and keeps cards of the same name in different
// folders apart. A card that is moved gets a new thumbnail name.
std::string thumbnail_file(const std::string& card) {
    const std::string a = absolute_of(card);
    return data_folder() + "/thumbnails/" + sha1_hex(sha1(reinterpret_cast<const uint8_t*>(a.data()), a.size())) +
           ".png";
}

// The newer of the card's last screenshot and its last run's picture.
std::string thumbnail_of(const std::string& card) {
    std::error_code ec;
    std::string best;
    fs::file_time_type best_time{};
    const std::string own = thumbnail_file(card);
    if (fs::exists(own, ec)) {
        best = own;
        best_time = fs::last_write_time(own, ec);
    }
    const std::string prefix = fs::path(screenshot_file_name(card, 0)).stem().string();
    // Cuts the last two dash-separated parts and keeps the dash before them: for "a-b-c-d" the
    // dashes found are at 5 and then 3, which leaves "a-b-". The names in the folder are compared
    // with that.
    const std::string stem = prefix.substr(0, prefix.rfind('-', prefix.rfind('-') - 1) + 1);
    // A screenshot folder that cannot be opened sets ec and ends the loop at once, leaving the
    // last run's picture, if there is one.
    for (fs::directory_iterator it(screenshot_folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(stem, 0) != 0 || it->path().extension() != ".png") continue;
        const fs::file_time_type t = it->last_write_time(ec);
        if (best.empty() || t > best_time) {
            best = it->path().string();
            best_time = t;
        }
    }
    return best;
}

// Rebuilds entries from folders and played, so read_library() has to come first. Pointers into
// entries do not outlive this call.
void scan() {
    entries.clear();
    std::error_code ec;
    for (const std::string& folder : folders) {
        const auto options = fs::directory_options::skip_permission_denied;
        for (fs::recursive_directory_iterator it(folder, options, ec), end; !ec && it != end; it.increment(ec)) {
            // The limit counts the cards of all folders together. The break leaves only this
            // folder's loop, and later folders stop at their first item in the same way.
            if (entries.size() >= most_cards) break;
            // Items directly in the folder have depth 0. A directory at depth 3 is still entered
            // and one at depth 4 is not, so a/b/c/d/x.pce is listed but a/b/c/d/e/x.pce is not.
            if (it.depth() > 3) it.disable_recursion_pending();
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (ext != ".pce" || !it->is_regular_file(ec)) continue;
            Entry e;
            e.path = absolute_of(it->path().string());
            e.name = it->path().stem().string();
            e.size = it->file_size(ec);
            // Looked up with find, because played[e.path] would add every card never played to the
            // map, and write_library() would then save them.
            auto p = played.find(e.path);
            e.played = p == played.end() ? 0 : p->second;
            e.thumbnail = thumbnail_of(e.path);
            entries.push_back(e);
        }
        // A folder that fails is named in the window, and clearing ec lets the next one be
        // scanned.
        if (ec) note = folder + ": " + ec.message();
        ec.clear();
    }
    // The last played first, then by name.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // A card never played has time 0 and so comes after all those with a time.
        if (a.played != b.played) return a.played > b.played;
        return a.name < b.name;
    });
}

// Called for each listed row in every frame, so the decoded picture is kept until the PNG's
// modification time changes. The pointer returned points into thumbs and ends with
// close_library().
const Thumb* thumb(const std::string& png) {
    if (png.empty()) return nullptr;
    std::error_code ec;
    const fs::file_time_type stamp = fs::last_write_time(png, ec);
    auto it = thumbs.find(png);
    if (it != thumbs.end() && it->second.stamp == stamp) return it->second.texture ? &it->second : nullptr;
    // The file has changed: the old texture goes before its entry is overwritten below, or nothing
    // would be left to free it by.
    if (it != thumbs.end() && it->second.texture) SDL_DestroyTexture(it->second.texture);
    Thumb t;
    t.stamp = stamp;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png.c_str())) {
        // The format must be set before PNG_IMAGE_SIZE, which depends on it. RGBA takes 4 bytes a
        // pixel, so a row of 256 pixels is 1024 bytes, the pitch given to SDL below.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (image.width <= 1024 && image.height <= 1024 &&
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            t.texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                          int(image.width), int(image.height));
            if (t.texture) SDL_UpdateTexture(t.texture, nullptr, pixels.data(), int(image.width) * 4);
            t.w = int(image.width);
            t.h = int(image.height);
        }
        // A picture over 1024 pixels either way is never finished, so libpng's reading state is
        // released here.
        png_image_free(&image);
    }
    // Stored even without a texture, so that a PNG that failed is not tried again until its time
    // changes.
    thumbs[png] = t;
    return t.texture ? &thumbs[png] : nullptr;
}

// Finds the filter anywhere in the card's name, whatever the case: "GAL" matches "Regal 2". The
// folder part of the path is not searched.
bool matches(const Entry& e) {
    if (filter.empty()) return true;
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), ::tolower);
        return s;
    };
    return lower(e.name).find(lower(filter)) != std::string::npos;
}

void start(const Entry& e) {
    // Closing clears the thumbnails but not entries, which e refers to and which is still needed
    // below.
    close_library();
    // A card chosen during a run takes its place; the run's saved games are
    // written as it ends.
    end_run_before_exit();
    std::string error;
    if (!start_run(e.path.c_str(), &error)) box("Cannot load the cartridge.\n" + error, "Error!");
}

std::string when(std::time_t t) {
    if (t == 0) return "never";
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d %b %Y %H:%M", &local);
    return text;
}

}  // namespace

std::string library_file_path(const std::string& config_file) {
    return (fs::path(config_file).parent_path() / "library.ini").string();
}

// Reads the file and the folders afresh at each opening, so cards added or removed since then show
// up. It does nothing while the chooser is open.
void open_library() {
    if (chooser_is_open()) return;
    read_library();
    scan();
    shown = true;
    selected = 0;
    focus_filter = true;
    update_pause();
}

bool library_open() { return shown; }

void close_library() {
    // The filter field lets the keyboard go at once: ImGui would only say
    // so at the end of its next frame, and a key pressed before that (the
    // Escape that ends the card just started) would still go to the field.
    if (shown && ImGui::GetCurrentContext()) {
        ImGui::SetWindowFocus(nullptr);
        ImGui::ClearActiveID();
        ImGui::GetIO().WantTextInput = false;
    }
    shown = false;
    // The textures are destroyed before the map forgets them. The next opening decodes the
    // pictures again.
    for (auto& [path, t] : thumbs)
        if (t.texture) SDL_DestroyTexture(t.texture);
    thumbs.clear();
    update_pause();
}

void library_run_started(const std::string& card) {
    recording_card(card);
    // A card can be started without the library ever having been opened. Its folders must be in
    // memory before the file is rewritten below.
    if (!loaded) read_library();
    played[absolute_of(card)] = std::time(nullptr);
    write_library();
}

void library_run_ended(const std::string& card, const NativePicture& last) {
    if (card.empty() || last.width <= 0 || last.lines <= 0) return;
    std::vector<uint16_t> pixels(size_t(last.width) * size_t(last.lines));
    // The source rows lie native_max_width apart, while the PNG writer gets them packed: at width
    // 256, the pixel at x 3, y 2 moves from 2 * native_max_width + 3 to 515.
    for (int y = 0; y < last.lines; ++y)
        for (int x = 0; x < last.width; ++x) pixels[size_t(y * last.width + x)] = last.pixels[y * native_max_width + x];
    const std::string path = thumbnail_file(card);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string error;
    if (!write_png_colour9(path, pixels.data(), last.width, last.lines, &error))
        std::fprintf(stderr, "marovane: the card's thumbnail was not kept: %s\n", error.c_str());
}

void draw_library() {
    if (!shown) return;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("Card Library", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    // Pointers into entries, rebuilt each frame. Adding or removing a folder waits until the
    // window is drawn, because scan() would empty entries under them.
    std::vector<const Entry*> list;
    for (const Entry& e : entries)
        if (matches(e)) list.push_back(&e);
    // The filter may have shortened the list: with 7 selected and 3 cards left this gives 2. An
    // empty list gives -1 and then 0, so its emptiness is checked before selected is used as an
    // index.
    if (selected >= int(list.size())) selected = int(list.size()) - 1;
    if (selected < 0) selected = 0;
    bool moved = false;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)) && selected + 1 < int(list.size())) {
        ++selected;
        moved = true;
    }
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)) && selected > 0) {
        --selected;
        moved = true;
    }
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));

    char buf[256];
    std::snprintf(buf, sizeof buf, "%s", filter.c_str());
    // The focus goes to the next widget, so this must stay directly before the filter field. It is
    // asked for once per opening, which leaves the player free to click elsewhere.
    if (focus_filter) ImGui::SetKeyboardFocusHere();
    focus_filter = false;
    ImGui::SetNextItemWidth(200);
    const bool enter = ImGui::InputText("Filter", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue);
    // The list above was built with the old filter. The new one takes effect in the next frame,
    // with the choice back at the top.
    if (filter != buf) selected = 0;
    filter = buf;
    ImGui::SameLine();
    ImGui::Text("%zu of %zu cards", list.size(), entries.size());
    ImGui::SameLine();
    if (ImGui::Button("Close")) close_library();

    const float row = 60;
    // Room below the cards for one line per folder and 2.5 more: 5.5 lines with 3 folders. The
    // negative height makes the child window leave that much free.
    const float footer = ImGui::GetFrameHeightWithSpacing() * (2.5f + float(folders.size()));
    ImGui::BeginChild("cards", ImVec2(0, -footer), true);
    const Entry* chosen = nullptr;
    for (int i = 0; i < int(list.size()); ++i) {
        const Entry& e = *list[size_t(i)];
        // Every row has the same "##row" label, so the index is what tells them apart for ImGui.
        ImGui::PushID(i);
        const ImVec2 top = ImGui::GetCursorPos();
        if (ImGui::Selectable("##row", i == selected, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(0, row))) {
            selected = i;
            if (ImGui::IsMouseDoubleClicked(0)) chosen = &e;
        }
        // Scrolls only after an arrow key, or the list would jump back to the chosen row whenever
        // the player scrolled with the wheel.
        if (moved && i == selected) ImGui::SetScrollHereY();
        // The selectable spans the whole row, so the cursor goes back to its corner to draw the
        // picture and text over it.
        ImGui::SetCursorPos(top);
        if (const Thumb* t = thumb(e.thumbnail)) {
            const float w = row * 4 / 3;
            ImGui::Image(reinterpret_cast<ImTextureID>(t->texture), ImVec2(w, row));
        } else {
            ImGui::Dummy(ImVec2(row * 4 / 3, row));
        }
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextUnformatted(e.name.c_str());
        ImGui::TextDisabled("%llu KB   played %s", (unsigned long long)(e.size / 1024), when(e.played).c_str());
        ImGui::TextDisabled("%s", e.path.c_str());
        ImGui::EndGroup();
        ImGui::PopID();
    }
    if (list.empty()) ImGui::TextDisabled(folders.empty() ? "Add a folder of cards below." : "No card matches.");
    ImGui::EndChild();

    // Only noted here and done after the loop, which is still walking folders.
    int remove = -1;
    for (size_t i = 0; i < folders.size(); ++i) {
        ImGui::PushID(int(i));
        if (ImGui::SmallButton("Remove")) remove = int(i);
        ImGui::SameLine();
        ImGui::TextUnformatted(folders[i].c_str());
        ImGui::PopID();
    }
    std::snprintf(buf, sizeof buf, "%s", new_folder.c_str());
    ImGui::SetNextItemWidth(300);
    bool add = ImGui::InputText("##folder", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue);
    new_folder = buf;
    ImGui::SameLine();
    add |= ImGui::Button("Add folder");
    if (!note.empty()) ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", note.c_str());
    ImGui::End();

    // At most one of these actions is taken in a frame. Enter in the folder field adds the folder,
    // and it starts no card while that field holds text.
    if (add && !new_folder.empty()) {
        std::error_code ec;
        const std::string folder = absolute_of(new_folder);
        if (!fs::is_directory(folder, ec)) {
            note = folder + ": not a folder";
        } else if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
            write_library();
            // Cleared before the scan, so that an error the scan reports stays visible.
            note.clear();
            new_folder.clear();
            scan();
        }
    } else if (remove >= 0) {
        folders.erase(folders.begin() + remove);
        write_library();
        // An entry does not record which folder it came from, so the list is built again.
        scan();
    } else if ((enter || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) && !list.empty() &&
               new_folder.empty()) {
        chosen = list[size_t(selected)];
    } else if (escape) {
        close_library();
    }
    if (chosen) start(*chosen);
}
