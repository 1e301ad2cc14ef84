// The spectrum of a steady tone: how much of its energy lies off the tone's
// harmonics (folded-back harmonics, noise), and the strongest single
// component there. For the sound benchmark and the sound tests.
//
// One FFT of a power-of-two stretch under a seven-term Blackman-Harris
// window, whose side lobes lie some 180 dB down: what leaks from the tone
// stays far below anything measured. A harmonic owns the bins within
// harmonic_bins of it, the constant level those near 0 Hz.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

struct ToneSpectrum {
    double fundamental = 0;      // Hz, the strongest component's place
    double fundamental_level = 0;   // amplitude of a sine of that level
    double off_harmonic_db = 0;  // energy off the harmonics against the energy on them
    double alias_dbc = 0;        // strongest single component off them, against the fundamental
    double alias_hz = 0;
};

namespace spectrum_detail {

inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / double(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, angle * double(k));
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

constexpr double blackman_harris7[7] = {0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                                        0.01081174209837, -0.00077658482522, 0.00001388721735};

}  // namespace spectrum_detail

// Power per bin (0 .. n/2) of n values from `from` on.
inline std::vector<double> power_spectrum(const std::vector<double>& x, size_t from, size_t n) {
    using namespace spectrum_detail;
    std::vector<std::complex<double>> a(n);
    double energy = 0;
    for (size_t i = 0; i < n; ++i) {
        double w = 0;
        for (int k = 0; k < 7; ++k) w += blackman_harris7[k] * std::cos(2 * M_PI * k * double(i) / double(n));
        energy += w * w;
        a[i] = x[from + i] * w;
    }
    fft(a);
    std::vector<double> p(n / 2 + 1);
    // Scaled so that a sine of amplitude A sums to A^2 / 2 over its bins.
    for (size_t i = 0; i <= n / 2; ++i) p[i] = std::norm(a[i]) * 2 / (double(n) * energy);
    return p;
}

constexpr int harmonic_bins = 12;

// The tone's figures over the longest power-of-two stretch of x (at most
// 2^16 values) from `from` on.
inline ToneSpectrum tone_spectrum(const std::vector<double>& x, size_t from, double rate) {
    size_t n = 1;
    while (n * 2 <= std::min<size_t>(x.size() - from, size_t(1) << 16)) n *= 2;
    const std::vector<double> p = power_spectrum(x, from, n);
    const size_t bins = p.size();
    const double hz_per_bin = rate / double(n);
    ToneSpectrum t;
    // The fundamental: the strongest bin above the constant level, placed
    // between bins by the parabola through the logs of it and its two
    // neighbours.
    size_t peak = harmonic_bins + 1;
    for (size_t i = peak; i + 1 < bins; ++i)
        if (p[i] > p[peak]) peak = i;
    const double a = std::log(p[peak - 1] + 1e-300), b = std::log(p[peak]), c = std::log(p[peak + 1] + 1e-300);
    const double offset = 0.5 * (a - c) / (a - 2 * b + c);
    const double f0_bin = double(peak) + offset;
    t.fundamental = f0_bin * hz_per_bin;
    std::vector<char> on(bins, 0);
    for (int i = 0; i <= harmonic_bins && size_t(i) < bins; ++i) on[size_t(i)] = 2;   // the constant level
    for (double h = f0_bin; h < double(bins); h += f0_bin)
        for (long i = long(std::lround(h)) - harmonic_bins; i <= long(std::lround(h)) + harmonic_bins; ++i)
            if (i >= 0 && size_t(i) < bins && !on[size_t(i)]) on[size_t(i)] = 1;
    double harmonic = 0, off = 0, fundamental = 0;
    for (size_t i = 0; i < bins; ++i) {
        if (on[i] == 1) harmonic += p[i];
        if (on[i] == 0) off += p[i];
        if (std::fabs(double(i) - f0_bin) <= harmonic_bins) fundamental += p[i];
    }
    t.fundamental_level = std::sqrt(2 * fundamental);
    t.off_harmonic_db = 10 * std::log10(std::max(off, 1e-300) / harmonic);
    // The strongest off-harmonic component: its bins' power within the
    // window's main lobe, against the fundamental's.
    double best = 0;
    size_t best_bin = 0;
    for (size_t i = 0; i < bins; ++i) {
        if (on[i] != 0) continue;
        double lobe = 0;
        for (long j = long(i) - 7; j <= long(i) + 7; ++j)
            if (j >= 0 && size_t(j) < bins && on[size_t(j)] == 0) lobe += p[size_t(j)];
        if (lobe > best) best = lobe, best_bin = i;
    }
    t.alias_dbc = 10 * std::log10(std::max(best, 1e-300) / fundamental);
    t.alias_hz = double(best_bin) * hz_per_bin;
    return t;
}
