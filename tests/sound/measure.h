// Measurements of recorded sound. The stream is made of 50 ms buffers whose
// phase may jump at the joins, so levels are averaged over short Hann-windowed
// segments rather than taken over the whole recording at once.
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
