// Measures a recording of a steady tone: its length, its pitch against the
// tone the synthesis makes for a period, the sidebands 20 Hz either side,
// how far the tone's phase strays from a continuous one, and stretches that
// repeat the one before them. For the runner's WAV files and for what SDL's
// disk audio driver wrote (raw 16-bit stereo, 48,000 Hz unless --rate says
// otherwise).
//
//   sound_figures FILE [--raw] [--rate HZ] [--period P] [--skip SECONDS] [--length SECONDS]
//                 [--chunk FRAMES] [--step-after SECONDS]
//
// --chunk counts the chunks of that many frames equal to the one before;
// --step-after finds the first 5 ms after that time whose level falls below
// half the level before it (a key that silences or quietens the tone).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A WAV file's own rate; a raw file's from --rate.
double rate = 48000;

std::vector<double> read_left(const char* path, bool raw, size_t* frames_out) {
    SF_INFO info{};
    if (raw) {
        info.samplerate = int(rate);
        info.channels = 2;
        info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    }
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) {
        std::fprintf(stderr, "sound_figures: %s: %s\n", path, sf_strerror(nullptr));
        std::exit(1);
    }
    std::vector<short> all(size_t(info.frames) * size_t(info.channels));
    sf_count_t got = sf_readf_short(f, all.data(), info.frames);
    sf_close(f);
    rate = info.samplerate;
    std::vector<double> left(static_cast<size_t>(got));
    for (size_t i = 0; i < left.size(); ++i) left[i] = all[i * size_t(info.channels)];
    *frames_out = size_t(got);
    return left;
}

// Complex amplitude of x[from, from + n) at hz under a Hann window.
void component(const std::vector<double>& x, size_t from, size_t n, double hz, double* re, double* im) {
    double w = 2 * M_PI * hz / rate, sr = 0, si = 0;
    for (size_t i = 0; i < n; ++i) {
        double h = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
        double v = x[from + i] * h, a = w * double(from + i);
        sr += v * std::cos(a);
        si -= v * std::sin(a);
    }
    *re = sr;
    *im = si;
}

// Mean power at hz over segments of n samples.
double power_at(const std::vector<double>& x, size_t n, double hz) {
    double total = 0;
    int count = 0;
    for (size_t s = 0; s + n <= x.size(); s += n, ++count) {
        double re, im;
        component(x, s, n, hz, &re, &im);
        total += re * re + im * im;
    }
    return count ? total / count : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sound_figures FILE [--raw] [--period P] [--skip S] [--chunk N] [--step-after S]\n");
        return 2;
    }
    bool raw = false;
    double period = 0, skip = 0.5, step_after = -1, length = 0;
    size_t chunk = 0;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
        if (a == "--raw") raw = true;
        else if (a == "--rate") rate = next();
        else if (a == "--period") period = next();
        else if (a == "--skip") skip = next();
        else if (a == "--length") length = next();
        else if (a == "--chunk") chunk = size_t(next());
        else if (a == "--step-after") step_after = next();
    }
    size_t frames = 0;
    std::vector<double> all = read_left(argv[1], raw, &frames);
    std::printf("frames: %zu (%.4f s)\n", frames, double(frames) / rate);

    if (chunk) {
        // Compared on the whole recording, left and right.
        size_t repeats = 0;
        for (size_t c = 2 * chunk; c + chunk <= all.size(); c += chunk)
            if (std::memcmp(&all[c], &all[c - chunk], chunk * sizeof(double)) == 0) ++repeats;
        std::printf("chunks of %zu frames equal to the one before: %zu of %zu\n", chunk, repeats,
                    all.size() / chunk);
    }

    if (step_after >= 0) {
        const size_t w = size_t(rate * 0.005);
        auto rms = [&](size_t from) {
            double s = 0;
            for (size_t i = from; i < from + w && i < all.size(); ++i) s += all[i] * all[i];
            return std::sqrt(s / double(w));
        };
        size_t start = size_t(step_after * rate);
        double before = start > 4 * w ? rms(start - 4 * w) : 0;
        for (size_t at = start; at + w <= all.size(); at += w / 5) {
            if (rms(at) < before / 2) {
                std::printf("level falls at %.4f s (%.1f ms after %.4f s)\n", double(at) / rate,
                            (double(at) / rate - step_after) * 1e3, step_after);
                break;
            }
            if (at + w + w / 5 > all.size()) std::printf("level never falls after %.4f s\n", step_after);
        }
    }

    size_t from = std::min(all.size(), size_t(skip * rate));
    size_t to = length > 0 ? std::min(all.size(), from + size_t(length * rate)) : all.size();
    std::vector<double> x(all.begin() + long(from), all.begin() + long(to));
    if (period <= 0 || x.size() < size_t(rate)) return 0;

    const double tone = 3579545.6 / (32 * period);
    // Pitch: the peak of the spectrum over 4 s segments, found in 0.01 Hz steps.
    const size_t long_n = std::min(x.size(), size_t(rate * 4));
    double best = tone, best_power = -1;
    for (double f = tone - 15; f <= tone + 15; f += 0.01) {
        double p = power_at(x, long_n, f);
        if (p > best_power) best_power = p, best = f;
    }
    std::printf("tone of period %g: %.3f Hz; measured %.3f Hz (%+.3f cents)\n", period, tone, best,
                1200 * std::log2(best / tone));

    // Sidebands: 1 s segments, 1 Hz resolution.
    const size_t side_n = size_t(rate);
    double p0 = power_at(x, side_n, tone);
    for (double d : {-20.0, 20.0})
        std::printf("sideband at %+g Hz: %.1f dB below the tone\n", d,
                    10 * std::log10(p0 / std::max(power_at(x, side_n, tone + d), 1e-30)));

    // Phase track: the tone's phase in 1,024-frame windows every 128 frames,
    // against its circular mean. A continuous tone keeps one phase.
    const size_t n = 1024, hop = 128;
    std::vector<double> phase;
    double cr = 0, ci = 0;
    for (size_t s = 0; s + n <= x.size(); s += hop) {
        double re, im;
        component(x, s, n, tone, &re, &im);
        double p = std::atan2(im, re);
        phase.push_back(p);
        cr += std::cos(p);
        ci += std::sin(p);
    }
    double mean = std::atan2(ci, cr), worst = 0, worst_step = 0;
    size_t jumps = 0;
    for (size_t k = 0; k < phase.size(); ++k) {
        double d = std::remainder(phase[k] - mean, 2 * M_PI);
        worst = std::max(worst, std::fabs(d));
        // Adjacent windows that do not overlap: a jump between them shows whole.
        if (k >= n / hop) {
            double step = std::fabs(std::remainder(phase[k] - phase[k - n / hop], 2 * M_PI));
            worst_step = std::max(worst_step, step);
            if (step > M_PI / 180) ++jumps;
        }
    }
    std::printf("phase against a continuous tone: worst %.2f degrees; worst step between adjacent windows %.2f "
                "degrees; %zu window pairs over 1 degree apart in %.1f s\n",
                worst * 180 / M_PI, worst_step * 180 / M_PI, jumps, double(x.size()) / rate);
    return 0;
}
