/*
 * Turns command-line words into SharedOptions and lays those over a JoypadSetup.
 * parse_shared_option handles one option per call and returns 0 for names it does not know, which
 * leaves them to the caller. Values are checked before they are stored, so a refused option
 * changes nothing in *options. What was not given keeps its unset value, and apply_setup_options
 * skips it.
 */
#include "frontend/options.h"

int parse_shared_option(const std::vector<std::string>& args, size_t* i, SharedOptions* options,
                        std::string* error) {
    std::string name = args[*i];
    std::string value;
    bool inline_value = false;
    // Splits at the first '=' only, so --port=1=pad6 gives the name --port and the value 1=pad6.
    // Arguments without a leading "--" stay whole even if they contain '='.
    if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inline_value = true;
    }
    auto fail = [&](const std::string& text) {
        *error = text;
        return -1;
    };
    // Moves *i only when the value is the next argument, and leaves it on that value: after
    // "--port 2=mouse", *i stands on 2=mouse. The next argument is taken whatever it looks like,
    // even if it starts with "--".
    auto take_value = [&] {
        if (inline_value) return true;
        if (*i + 1 >= args.size()) return false;
        value = args[++*i];
        return true;
    };
    // --normal is the Video menu's name for the upright view; --portrait
    // is its older one.
    if (name == "--normal" || name == "--portrait" || name == "--landscape" || name == "--mute") {
        if (inline_value) return fail("option " + name + " takes no value");
        if (name == "--mute") options->mute = true;
        else options->landscape = name == "--landscape";
        // The last view option on the command line wins: 1 for --landscape, 0 for the other two.
        return 1;
    }
    if (name == "--frame-skip") {
        if (!take_value()) return fail("option --frame-skip needs 1, 2 or 4");
        if (value != "1" && value != "2" && value != "4") return fail("--frame-skip " + value + ": must be 1, 2 or 4");
        // Only the three one-digit strings get this far, so the first character is the whole
        // number.
        options->frame_skip = value[0] - '0';
        return 1;
    }
    if (name == "--port") {
        if (!take_value()) return fail("option --port needs N=DEVICE, e.g. 1=pad6");
        const size_t eq = value.find('=');
        PortDevice device;
        // '=' must be the second character. That refuses "12=pad" and a value with no '=', and
        // makes value[0] and substr(2) valid below; "1=" passes here but then fails as an empty
        // device name.
        if (eq != 1 || value[0] < '1' || value[0] > '5')
            return fail("--port " + value + ": expected N=DEVICE with N from 1 to 5, e.g. 2=mouse");
        if (!parse_port_device(value.substr(2), &device))
            return fail("--port " + value + ": the device is pad, pad6, mouse or none");
        options->port[value[0] - '1'] = device;
        return 1;
    }
    if (name == "--adapter") {
        if (!take_value() || (value != "on" && value != "off")) return fail("option --adapter needs on or off");
        options->adapter = value == "on";
        return 1;
    }
    if (name == "--region") {
        bool turbografx;
        // Parsed into a local first, so a bad value leaves the option unset.
        if (!take_value() || !parse_region(value, &turbografx)) return fail("option --region needs pce or tg16");
        options->turbografx = turbografx;
        return 1;
    }
    if (name == "--card-bits") {
        CardBits bits;
        if (!take_value() || !parse_card_bits(value, &bits))
            return fail("option --card-bits needs normal, reversed or auto");
        options->card_bits = bits;
        return 1;
    }
    if (name == "--sample-rate") {
        if (!take_value()) return fail("option --sample-rate needs 48000, 44100 or 22050");
        if (value != "48000" && value != "44100" && value != "22050")
            return fail("--sample-rate " + value + ": must be 48000, 44100 or 22050");
        // stoul cannot throw here, since the value is one of the three strings just compared.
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

void apply_setup_options(const SharedOptions& options, JoypadSetup* setup) {
    // Ports without an option keep the device the setup already had.
    for (int p = 0; p < joypad_ports; ++p)
        if (options.port[p]) setup->device[p] = *options.port[p];
    if (options.adapter) setup->adapter = *options.adapter;
    if (options.turbografx) setup->turbografx = *options.turbografx;
}

namespace {

struct DeviceName {
    PortDevice device;
    const char* name;
    const char* label;
};
// Names, labels and parsing all read this table, so a device added here is known to all three
// lookups.
constexpr DeviceName device_names[] = {
    {PortDevice::pad, "pad", "2-button pad"},
    {PortDevice::pad6, "pad6", "6-button pad"},
    {PortDevice::mouse, "mouse", "Mouse"},
    {PortDevice::none, "none", "Nothing"},
};

}  // namespace

const char* port_device_name(PortDevice device) {
    for (const DeviceName& d : device_names)
        if (d.device == device) return d.name;
    // A device outside the table gets a name that parse_port_device can read back.
    return "pad";
}

const char* port_device_label(PortDevice device) {
    for (const DeviceName& d : device_names)
        if (d.device == device) return d.label;
    return "";
}

// Matches the whole name, case included; *device is left alone when nothing matches.
bool parse_port_device(const std::string& text, PortDevice* device) {
    for (const DeviceName& d : device_names)
        if (text == d.name) {
            *device = d.device;
            return true;
        }
    return false;
}

const char* region_name(bool turbografx) { return turbografx ? "tg16" : "pce"; }

// Takes the long names too, while region_name gives only the short ones, so a name written out
// reads back as the same region.
bool parse_region(const std::string& text, bool* turbografx) {
    if (text == "pce" || text == "pc-engine") *turbografx = false;
    else if (text == "tg16" || text == "turbografx-16") *turbografx = true;
    else return false;
    return true;
}

const char* card_bits_name(CardBits bits) {
    switch (bits) {
    case CardBits::normal: return "normal";
    case CardBits::reversed: return "reversed";
    case CardBits::automatic: break;
    }
    // Reached for automatic and for a value outside the enum.
    return "auto";
}

bool parse_card_bits(const std::string& text, CardBits* bits) {
    if (text == "auto") *bits = CardBits::automatic;
    else if (text == "normal") *bits = CardBits::normal;
    else if (text == "reversed") *bits = CardBits::reversed;
    else return false;
    return true;
}
