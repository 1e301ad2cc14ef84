// The Sound window: each of the six channels' waveform, frequency, volume
// and balance, its noise and direct modes, and the main balance and LFO;
// each channel muted or played alone.
#include <imgui.h>

#include "desktop/debug_session.h"
#include "desktop/window_parts.h"
#include "machine/machine.h"

namespace {

// The listener's choice, kept with the window: channels muted, and the one
// played alone (-1 for none), over the mutes while it is set.
unsigned muted = 0;
int solo = -1;

void publish_mix() {
    const unsigned mask = solo >= 0 ? (0x3Fu & ~(1u << solo)) : muted;
    window_parts::app.settings.muted_channels.store(mask, std::memory_order_relaxed);
}

void draw_mix_choices(int c) {
    bool mute = muted & (1u << c);
    if (ImGui::Checkbox("Mute", &mute)) {
        muted = mute ? (muted | 1u << c) : (muted & ~(1u << c));
        publish_mix();
    }
    ImGui::SameLine();
    bool alone = solo == c;
    if (ImGui::Checkbox("Solo", &alone)) {
        solo = alone ? c : -1;
        publish_mix();
    }
}

// The generator's clock, 3,579,545 Hz, over 32 steps of the waveform.
constexpr double psg_clock = 3579545.0;

void draw_channel(const Machine& m, int c) {
    const PsgChannel& ch = m.psg.psg_channels[c];
    const int period = (ch.frequency_high & 0x0F) << 8 | ch.frequency_low;
    const bool on = ch.control & 0x80, direct = ch.control & 0x40;
    const bool noise = c >= 4 && (ch.noise & 0x80);
    ImGui::PushID(c);
    ImGui::Text("Channel %d: %s%s%s", c, on ? "on" : "off", direct ? ", direct (DDA)" : "", noise ? ", noise" : "");
    float wave[32];
    for (int i = 0; i < 32; ++i) wave[i] = float(m.psg.wave_ram[c][i] & 0x1F);
    ImGui::PlotLines("##wave", wave, 32, 0, nullptr, 0, 31, ImVec2(160, 40));
    ImGui::SameLine();
    ImGui::BeginGroup();
    if (noise)
        ImGui::Text("noise rate %d", ch.noise & 0x1F);
    else if (period)
        ImGui::Text("period %d, %.1f Hz", period, psg_clock / 32.0 / period);
    else
        ImGui::Text("period 0 (silent)");
    ImGui::Text("volume %d of 31", ch.control & 0x1F);
    ImGui::Text("balance left %d, right %d", ch.balance >> 4, ch.balance & 15);
    draw_mix_choices(c);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace

void draw_sound_window(bool* open) {
    if (!ImGui::Begin("Sound", open)) {
        ImGui::End();
        return;
    }
    if (!debug_read([](const Machine& m, const Debugger&) {
            ImGui::Text("Main balance left %d, right %d; LFO frequency %d, control %02X",
                        m.psg.psg_main_balance >> 4, m.psg.psg_main_balance & 15, m.psg.lfo_frequency,
                        m.psg.lfo_control);
            for (int c = 0; c < 6; ++c) {
                ImGui::Separator();
                draw_channel(m, c);
            }
        }))
        ImGui::TextDisabled("No card runs.");
    ImGui::End();
}
