// round_trip.cpp: the sequence, the correlation (one FFT each way) and the
// peak found between frames by band-limited interpolation.
#include "engine/round_trip.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>

namespace {

using Complex = std::complex<double>;

constexpr int32_t kFftFrames = 65536;     // at least two periods of the sequence
constexpr int32_t kFullScale = 8388607;
constexpr double kWeakGain = 0.01;        // -40 dB: the signal back at -60 dBFS
constexpr double kPeakOverFloor = 8.0;    // the peak against the largest value away from it
constexpr int32_t kPeakWidth = 32;        // frames either side that belong to the peak

// One period of the sequence as 0 and 1 (x^15 + x^14 + 1, a maximal length).
std::vector<int32_t> SequenceBits() {
    std::vector<int32_t> bits(kLoopSequenceFrames);
    uint32_t state = 1;
    for (int32_t& b : bits) {
        b = static_cast<int32_t>(state & 1u);
        const uint32_t feedback = ((state >> 0) ^ (state >> 1)) & 1u;
        state = (state >> 1) | (feedback << 14);
    }
    return bits;
}

// In place, radix 2; `inverse` without the 1/n.
void Fft(std::vector<Complex>* data, bool inverse) {
    std::vector<Complex>& a = *data;
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    const double pi = std::acos(-1.0);
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * pi / static_cast<double>(len) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// c[k] = sum over m of r[m] s[(m - k) mod L]: the circular correlation of one
// period that came back with the ±1 sequence.
std::vector<double> Correlate(const std::vector<int32_t>& bits, const int32_t* r) {
    const int32_t L = kLoopSequenceFrames;
    std::vector<Complex> x(kFftFrames), y(kFftFrames);
    for (int32_t j = 0; j < 2 * L; ++j) x[j] = bits[j % L] ? 1.0 : -1.0;
    for (int32_t m = 0; m < L; ++m) y[m] = r[m];
    Fft(&x, false);
    Fft(&y, false);
    for (int32_t i = 0; i < kFftFrames; ++i) x[i] *= std::conj(y[i]);
    Fft(&x, true);
    // sum r[m] x[m + j] sits at j; with j = L - k it is c[k].
    std::vector<double> c(L);
    for (int32_t k = 0; k < L; ++k) c[k] = x[L - k].real() / kFftFrames;
    return c;
}

// The correlation between frames. It is one period of a periodic signal, so
// the periodic sinc of its length interpolates it exactly.
double Between(const std::vector<double>& c, double t) {
    const int32_t L = kLoopSequenceFrames;
    const double pi = std::acos(-1.0);
    double sum = 0;
    for (int32_t k = 0; k < L; ++k) {
        double x = std::fmod(t - k, static_cast<double>(L));
        if (x > L / 2.0) x -= L;
        if (x < -L / 2.0) x += L;
        const double kernel = std::fabs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (L * std::sin(pi * x / L));
        sum += c[k] * kernel;
    }
    return sum;
}

// The peak near `centre`, between centre - 1 and centre + 1 (golden section).
double PeakBetween(const std::vector<double>& c, int32_t centre, double sign) {
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = centre - 1.0, b = centre + 1.0;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = sign * Between(c, x1), f2 = sign * Between(c, x2);
    for (int i = 0; i < 60; ++i) {
        if (f1 < f2) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = sign * Between(c, x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = sign * Between(c, x1);
        }
    }
    return (a + b) / 2;
}

}  // namespace

std::vector<int32_t> LoopSignal(int32_t amplitude) {
    const std::vector<int32_t> bits = SequenceBits();
    std::vector<int32_t> signal(static_cast<size_t>(kLoopSequenceFrames) * kLoopRepeats);
    for (size_t i = 0; i < signal.size(); ++i) signal[i] = bits[i % kLoopSequenceFrames] ? amplitude : -amplitude;
    return signal;
}

int FindLoopEcho(const std::vector<int32_t>& back, int32_t amplitude, LoopEcho* echo) {
    const int32_t L = kLoopSequenceFrames;
    *echo = LoopEcho{};
    if (back.size() < static_cast<size_t>(L) * kLoopRepeats || amplitude <= 0) {
        echo->fault = kLoopShort;
        return 0;
    }
    int32_t loudest = 0;
    for (int32_t v : back) loudest = std::max(loudest, std::abs(v));
    if (loudest == 0) {
        echo->fault = kLoopSilent;
        return 0;
    }
    if (loudest >= kFullScale) {
        echo->fault = kLoopClipped;
        return 0;
    }
    const std::vector<double> c = Correlate(SequenceBits(), back.data() + L);
    int32_t peak = 0;
    for (int32_t k = 1; k < L; ++k)
        if (std::fabs(c[k]) > std::fabs(c[peak])) peak = k;
    double floor = 0;
    for (int32_t k = 0; k < L; ++k) {
        const int32_t apart = std::min((k - peak + L) % L, (peak - k + L) % L);
        if (apart > kPeakWidth) floor = std::max(floor, std::fabs(c[k]));
    }
    double at = PeakBetween(c, peak, c[peak] < 0 ? -1.0 : 1.0);
    const double top = std::max(std::fabs(Between(c, at)), std::fabs(c[peak]));
    const double gain = top / (static_cast<double>(amplitude) * L);
    echo->gainDb = 20 * std::log10(gain);
    if (gain < kWeakGain || std::fabs(c[peak]) < kPeakOverFloor * floor) {
        echo->fault = kLoopWeak;
        return 0;
    }
    if (at > L / 2.0) at -= L;
    echo->frames = at;
    return 1;
}
