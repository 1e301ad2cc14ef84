// Measurements of recorded sound: levels by Goertzel over Hann-windowed
// segments, and the phase and frequency of a steady tone.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// One side of interleaved stereo, as doubles; side 0 is left.
inline std::vector<double> side_of(const std::vector<int16_t>& stereo, int side) {
    std::vector<double> out;
    out.reserve(stereo.size() / 2);
    for (size_t i = side; i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

constexpr size_t measure_segment = 2048;

// Amplitude of the component at frequency hz: a sine of amplitude a reads
// about a. Mean power over the segments, Goertzel on each.
inline double level_at(const std::vector<double>& x, double hz, double rate = 22050) {
    const size_t n = measure_segment;
    if (x.size() < n) return 0;
    static std::vector<double> window;
    if (window.size() != n) {
        window.resize(n);
        for (size_t i = 0; i < n; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
    }
    const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
    double total = 0;
    size_t segments = 0;
    for (size_t start = 0; start + n <= x.size(); start += n, ++segments) {
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < n; ++i) {
            double s0 = x[start + i] * window[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        total += std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0);
    }
    // The Hann window's sum is n / 2.
    return 2 * std::sqrt(total / double(segments)) / (double(n) / 2);
}

// The frequency with the largest level between low and high: a scan in 2 Hz
// steps (the window's main lobe is some 20 Hz wide), then in 0.05 Hz steps.
inline double dominant_frequency(const std::vector<double>& x, double low, double high,
                                 double rate = 22050) {
    auto best_in = [&](double from, double to, double step) {
        double best = from, best_level = -1;
        for (double f = from; f <= to; f += step) {
            double l = level_at(x, f, rate);
            if (l > best_level) best_level = l, best = f;
        }
        return best;
    };
    double coarse = best_in(low, high, 2.0);
    return best_in(coarse - 2.0, coarse + 2.0, 0.05);
}

// The phase, in radians, of the component at hz in the window of n samples
// starting at `from`, against the absolute time of the recording: a tone of
// exactly hz reads one phase wherever the window is.
inline double phase_at(const std::vector<double>& x, size_t from, size_t n, double hz, double rate = 22050) {
    double re = 0, im = 0;
    const double w = 2 * M_PI * hz / rate;
    for (size_t i = 0; i < n; ++i) {
        double h = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
        double a = w * double(from + i);
        re += x[from + i] * h * std::cos(a);
        im -= x[from + i] * h * std::sin(a);
    }
    return std::atan2(im, re);
}

// How a recording's tone strays from a steady one at hz: its frequency
// offset from the slope of its phase over windows of n samples, and the
// phase of each window once that slope is taken out.
struct ToneTrack {
    double offset_hz = 0;
    std::vector<size_t> starts;
    std::vector<double> residual;   // radians
};

inline ToneTrack track_tone(const std::vector<double>& x, double hz, size_t n, double rate = 22050) {
    ToneTrack t;
    std::vector<double> phase;
    for (size_t s = 0; s + n <= x.size(); s += n) {
        double p = phase_at(x, s, n, hz, rate);
        if (!phase.empty()) p = phase.back() + std::remainder(p - phase.back(), 2 * M_PI);
        phase.push_back(p);
        t.starts.push_back(s);
    }
    // Least squares line through the unwrapped phases.
    double sx = 0, sy = 0, sxx = 0, sxy = 0, m = double(phase.size());
    for (size_t k = 0; k < phase.size(); ++k) {
        double tx = double(t.starts[k]) / rate;
        sx += tx, sy += phase[k], sxx += tx * tx, sxy += tx * phase[k];
    }
    double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx), icept = (sy - slope * sx) / m;
    t.offset_hz = slope / (2 * M_PI);
    for (size_t k = 0; k < phase.size(); ++k)
        t.residual.push_back(phase[k] - (icept + slope * double(t.starts[k]) / rate));
    return t;
}

// Level of the component at hz + offset against the one at hz, in dB, over
// Hann-windowed segments of one second (1 Hz resolution).
inline double sideband_db(const std::vector<double>& x, double hz, double offset, double rate = 22050) {
    const size_t n = size_t(rate);
    auto power = [&](double f) {
        double total = 0;
        for (size_t s = 0; s + n <= x.size(); s += n) {
            double re = 0, im = 0, w = 2 * M_PI * f / rate;
            for (size_t i = 0; i < n; ++i) {
                double h = (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n))) * x[s + i];
                re += h * std::cos(w * double(i));
                im -= h * std::sin(w * double(i));
            }
            total += re * re + im * im;
        }
        return total;
    };
    return 10 * std::log10(power(hz + offset) / std::max(power(hz), 1e-30));
}
