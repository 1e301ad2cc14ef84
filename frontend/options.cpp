#include "frontend/options.h"

int parse_shared_option(const std::vector<std::string>& args, size_t* i, SharedOptions* options,
                        std::string* error) {
    std::string name = args[*i];
    std::string value;
    bool inline_value = false;
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inline_value = true;
    }
    auto fail = [&](const std::string& text) {
        *error = text;
        return -1;
    };
    auto take_value = [&] {
        if (inline_value) return true;
        if (*i + 1 >= args.size()) return false;
        value = args[++*i];
        return true;
    };
    if (name == "--portrait" || name == "--landscape" || name == "--mute") {
        if (inline_value) return fail("option " + name + " takes no value");
        if (name == "--mute") options->mute = true;
        else options->landscape = name == "--landscape";
        return 1;
    }
    if (name == "--frame-skip") {
        if (!take_value()) return fail("option --frame-skip needs 1, 2 or 4");
        if (value != "1" && value != "2" && value != "4") return fail("--frame-skip " + value + ": must be 1, 2 or 4");
        options->frame_skip = value[0] - '0';
        return 1;
    }
    if (name == "--sample-rate") {
        if (!take_value()) return fail("option --sample-rate needs 48000, 44100 or 22050");
        if (value != "48000" && value != "44100" && value != "22050")
            return fail("--sample-rate " + value + ": must be 48000, 44100 or 22050");
        options->sample_rate = unsigned(std::stoul(value));
        return 1;
    }
    if (name == "--data-dir") {
        if (!take_value() || value.empty()) return fail("option --data-dir needs a path");
        options->data_dir = value;
        return 1;
    }
    return 0;
}
