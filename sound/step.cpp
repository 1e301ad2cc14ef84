// The step is the running integral of a Kaiser-windowed sinc: it rises from
// 0 to 1 over step_taps - 1 frames, centred in them, so every change comes
// out half the kernel later. The window (beta 9) keeps what lies past the
// cut-off about 90 dB down; with the cut-off at 0.4545 of the output rate
// the stop band starts at half the rate, where folding would begin.
//
// The table is worked out once in floating point and kept as integers: the
// synthesis itself only adds and multiplies integers, and each row is made
// from rounded values of the integral, so that it sums to one change exactly
// and the running sum of the changes never drifts.
#include "sound/step.h"

#include <cmath>

namespace {

constexpr double cutoff = 0.4545;   // of the output rate
constexpr double beta = 9.0;
constexpr int span = step_taps - 1;                 // the step's length, frames
constexpr int grid = span * step_phases;            // the integral's points

double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

double impulse(double t) {
    const double centre = span / 2.0, u = (t - centre) / centre;
    if (u <= -1 || u >= 1) return 0;
    const double x = t - centre;
    const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * x) / (M_PI * x);
    return sinc * bessel_i0(beta * std::sqrt(1 - u * u)) / bessel_i0(beta);
}

StepTable make_table() {
    // The integral at every 1 / step_phases of a frame, by Simpson's rule
    // over each interval, then scaled to end at exactly 1.
    static double integral[grid + 1];
    const double h = 1.0 / step_phases;
    integral[0] = 0;
    for (int q = 0; q < grid; ++q) {
        const double a = q * h;
        integral[q + 1] = integral[q] + h / 6 * (impulse(a) + 4 * impulse(a + h / 2) + impulse(a + h));
    }
    auto fixed = [&](int q) -> int64_t {
        if (q <= 0) return 0;
        if (q >= grid) return int64_t(1) << step_shift;
        return std::llround(integral[q] / integral[grid] * double(int64_t(1) << step_shift));
    };
    StepTable t{};
    // A change p / step_phases of a frame before frame 0 has had
    // (j + p / step_phases) frames of the step by frame j.
    for (int p = 0; p <= step_phases; ++p)
        for (int j = 0; j < step_taps; ++j)
            t.taps[p][j] = int32_t(fixed(j * step_phases + p) - fixed((j - 1) * step_phases + p));
    return t;
}

}  // namespace

const StepTable& step_table() {
    static const StepTable table = make_table();
    return table;
}
