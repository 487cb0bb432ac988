// The inner loops are plain multiply-adds over rows; let GCC vectorise them
// fully whatever the build's optimisation level.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3")
#endif

#include "core/labels/engines/lanczos.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace raster {

namespace {

constexpr double kSupport = 3.0;
// M_PI is not standard C++: MSVC and strict mingw leave it out without _USE_MATH_DEFINES.
constexpr double kPi = 3.14159265358979323846;
// A white pixel at weight 1.0 contributes 255 * 2^22 = 1,069,547,520, about half the int32 range.
// That headroom lets the positive lobes overshoot before the negative ones pull the sum back.
constexpr int kPrecisionBits = 32 - 8 - 2;  // leaves room for 8-bit pixels and negative lobes
constexpr std::int32_t kHalf = 1 << (kPrecisionBits - 1);

// Expects a fixed-point sum with kHalf already added, so that the shift rounds to nearest. Next to
// a sharp edge the kernel can overshoot 0..255; without the two limits the narrowing cast would
// wrap, and 260 would come out as 4.
inline std::uint8_t clip8(std::int32_t v) {
    if (v >= (1 << kPrecisionBits << 8)) return 255;
    if (v <= 0) return 0;
    return static_cast<std::uint8_t>(v >> kPrecisionBits);
}

inline double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= kPi;
    return std::sin(x) / x;
}

// Works out each output's window and weights. For 100 pixels to 50, scale is 2, support 6 and
// ksize 13; output 10 has its centre at 21, so its window starts at int(15.5) = 15, ends before
// int(27.5) = 27 and has 12 taps. Output 0 is cut at the edge to source pixels 0..6; its unused
// weights stay 0.
std::shared_ptr<ResampleAxis> build_axis(int in_size, int out_size) {
    auto axis = std::make_shared<ResampleAxis>();
    axis->in_size = in_size;
    axis->out_size = out_size;
    const double scale = static_cast<double>(in_size) / out_size;
    const double filterscale = std::max(scale, 1.0);
    const double support = kSupport * filterscale;
    const int ksize = static_cast<int>(std::ceil(support)) * 2 + 1;
    axis->ksize = ksize;
    axis->first.resize(static_cast<std::size_t>(out_size));
    axis->count.resize(static_cast<std::size_t>(out_size));
    axis->weights.assign(static_cast<std::size_t>(out_size) * static_cast<std::size_t>(ksize), 0);
    axis->white.resize(static_cast<std::size_t>(out_size));

    std::vector<double> k(static_cast<std::size_t>(ksize));
    for (int xx = 0; xx < out_size; ++xx) {
        const double center = (xx + 0.5) * scale;
        const double ss = 1.0 / filterscale;
        int xmin = static_cast<int>(center - support + 0.5);
        if (xmin < 0) xmin = 0;
        int xmax = static_cast<int>(center + support + 0.5);
        if (xmax > in_size) xmax = in_size;
        xmax -= xmin;
        double ww = 0.0;
        for (int x = 0; x < xmax; ++x) {
            // The distance from the centre to the middle of the source pixel, shrunk by ss so that
            // a widened window still spans the kernel's -3..3. The first tap of output 10 above
            // gets (0 + 15 - 21 + 0.5) * 0.5 = -2.75.
            const double w = lanczos3((x + xmin - center + 0.5) * ss);
            k[static_cast<std::size_t>(x)] = w;
            ww += w;
        }
        std::int32_t* out = &axis->weights[static_cast<std::size_t>(xx) * static_cast<std::size_t>(ksize)];
        std::int64_t white = kHalf;
        for (int x = 0; x < xmax; ++x) {
            double w = k[static_cast<std::size_t>(x)];
            // Makes the weights add up to 1 even where the edge cut off taps, so a flat grey area
            // keeps its level.
            if (ww != 0.0) w /= ww;
            const double scaled = w * (1 << kPrecisionBits);
            // The cast truncates towards zero, so the half is added away from zero: 3.7 becomes 4
            // and -3.7 becomes -4.
            out[x] = static_cast<std::int32_t>(w < 0 ? -0.5 + scaled : 0.5 + scaled);
            // Applies the rounded weights to white, so that lanczos_resize can copy the result
            // instead of summing the window and still get the identical pixel.
            white += 255 * static_cast<std::int64_t>(out[x]);
        }
        axis->first[static_cast<std::size_t>(xx)] = xmin;
        axis->count[static_cast<std::size_t>(xx)] = xmax;
        axis->white[static_cast<std::size_t>(xx)] = clip8(static_cast<std::int32_t>(white));
    }
    return axis;
}

// Columns (or rows) of the output whose window touches source pixels lo..hi.
std::pair<int, int> touched_outputs(const ResampleAxis& axis, int lo, int hi) {
    // This start pair makes a loop from first to second run zero times when no window touches. At
    // 2:1, output xx reads source pixels 2 * xx - 5 to 2 * xx + 6 away from the edges, so ink at
    // pixel 20 alone touches outputs 7 to 12.
    int a = -1;
    int b = -2;
    for (int xx = 0; xx < axis.out_size; ++xx) {
        const int f = axis.first[static_cast<std::size_t>(xx)];
        const int l = f + axis.count[static_cast<std::size_t>(xx)] - 1;
        if (f <= hi && l >= lo) {
            if (a < 0) a = xx;
            b = xx;
        } else if (a >= 0) {
            break;  // windows move monotonically: nothing further touches
        }
    }
    return {a, b};
}

// First and last pixel of a row that is not white; (-1, -2) for a white row.
std::pair<int, int> ink_span(const std::uint8_t* row, int width) {
    int a = 0;
    while (a < width && row[a] == 255) ++a;
    // Also guards the backward scan below, which has no bound of its own and relies on meeting a
    // pixel that is not white.
    if (a == width) return {-1, -2};
    int b = width - 1;
    while (row[b] == 255) --b;
    return {a, b};
}

}  // namespace

double lanczos3(double x) {
    if (-kSupport <= x && x < kSupport) return sinc(x) * sinc(x / 3.0);
    return 0.0;
}

std::shared_ptr<const ResampleAxis> lanczos_axis(int in_size, int out_size) {
    if (in_size <= 0 || out_size <= 0) throw std::invalid_argument("lanczos_axis: sizes must be positive");
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::shared_ptr<const ResampleAxis>> cache;
    // Held during the build as well, so two threads asking for the same pair do not both compute
    // it.
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[{in_size, out_size}];
    if (!slot) {
        if (cache.size() > 64) {  // label sizes are few; keep the cache small all the same
            // The new, still empty slot is already counted, so the 65th pair gets here. clear()
            // destroys the entry that slot refers to, hence the fresh lookup. Callers keep their
            // weights through their own shared_ptr.
            cache.clear();
            return cache[{in_size, out_size}] = build_axis(in_size, out_size);
        }
        slot = build_axis(in_size, out_size);
    }
    return slot;
}

void lanczos_resize(const std::uint8_t* src, int src_width, int src_height, std::ptrdiff_t src_stride,
                    std::uint8_t* dst, int dst_width, int dst_height, std::ptrdiff_t dst_stride) {
    if (src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0)
        throw std::invalid_argument("lanczos_resize: sizes must be positive");
    const auto hx = lanczos_axis(src_width, dst_width);
    const auto vy = lanczos_axis(src_height, dst_height);
    const ResampleAxis& h = *hx;
    const ResampleAxis& v = *vy;

    // Horizontal pass over the source rows the vertical pass reads. Only the
    // outputs whose window meets ink are computed; a window of white pixels
    // gives h.white, so the rest is copied from there.
    const int row_first = v.first.front();
    // Window starts and ends never decrease from one output to the next, so the first and last
    // outputs bound the rows needed.
    const int row_last = v.first.back() + v.count.back();  // exclusive
    const int temp_rows = row_last - row_first;
    const std::size_t tw = static_cast<std::size_t>(dst_width);
    std::vector<std::uint8_t> temp(tw * static_cast<std::size_t>(temp_rows));
    std::vector<std::pair<int, int>> computed(static_cast<std::size_t>(temp_rows));
    const int hk = h.ksize;
    for (int r = 0; r < temp_rows; ++r) {
        const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(r + row_first) * src_stride;
        std::uint8_t* out = temp.data() + tw * static_cast<std::size_t>(r);
        std::copy(h.white.begin(), h.white.end(), out);
        const auto [lo, hi] = ink_span(in, src_width);
        std::pair<int, int> span{-1, -2};
        if (lo >= 0) span = touched_outputs(h, lo, hi);
        computed[static_cast<std::size_t>(r)] = span;
        for (int xx = span.first; xx <= span.second; ++xx) {
            const std::uint8_t* p = in + h.first[static_cast<std::size_t>(xx)];
            const std::int32_t* k = &h.weights[static_cast<std::size_t>(xx) * static_cast<std::size_t>(hk)];
            const int n = h.count[static_cast<std::size_t>(xx)];
            std::int32_t ss = kHalf;
            if (n == 12) {  // every inner pixel of a 2:1 reduction: a fixed, unrolled loop
                for (int t = 0; t < 12; ++t) ss += p[t] * k[t];
            } else {
                for (int t = 0; t < n; ++t) ss += p[t] * k[t];
            }
            out[xx] = clip8(ss);
        }
    }

    // Vertical pass: per output row, the columns some window row computed get
    // the full sum; elsewhere every window pixel is h.white of its column.
    std::vector<std::int32_t> acc(tw);
    const int vk = v.ksize;
    for (int yy = 0; yy < dst_height; ++yy) {
        const int r0 = v.first[static_cast<std::size_t>(yy)] - row_first;
        const int n = v.count[static_cast<std::size_t>(yy)];
        const std::int32_t* k = &v.weights[static_cast<std::size_t>(yy) * static_cast<std::size_t>(vk)];
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(yy) * dst_stride;
        // The union of the window rows' spans, empty at first (a > b). Columns in a gap between
        // two spans are summed too, which works because temp holds h.white there.
        int a = dst_width;
        int b = -1;
        for (int t = 0; t < n; ++t) {
            const auto& span = computed[static_cast<std::size_t>(r0 + t)];
            if (span.first < 0) continue;
            a = std::min(a, span.first);
            b = std::max(b, span.second);
        }
        // With one value w down the whole window, the sum of w * k[t] collapses to w * ksum, so
        // these columns need a single multiplication.
        std::int64_t ksum = 0;
        for (int t = 0; t < n; ++t) ksum += k[t];
        const std::uint8_t white_out = clip8(static_cast<std::int32_t>(kHalf + 255 * ksum));
        for (int x = 0; x < dst_width; ++x) {
            // Hops over the columns summed below: with a = 7 and b = 12 the loop fills 0..6 and
            // goes on at 13. b + 1 can equal dst_width, hence the check that follows.
            if (x == a) x = b + 1;
            if (x >= dst_width) break;
            const std::uint8_t w = h.white[static_cast<std::size_t>(x)];
            out[x] = w == 255 ? white_out : clip8(static_cast<std::int32_t>(kHalf + w * ksum));
        }
        if (a > b) continue;
        std::fill(acc.begin() + a, acc.begin() + b + 1, kHalf);
        for (int t = 0; t < n; ++t) {
            const std::uint8_t* row = temp.data() + tw * static_cast<std::size_t>(r0 + t);
            const std::int32_t kt = k[t];
            std::int32_t* ac = acc.data();
            for (int x = a; x <= b; ++x) ac[x] += row[x] * kt;
        }
        for (int x = a; x <= b; ++x) out[x] = clip8(acc[static_cast<std::size_t>(x)]);
    }
}

}  // namespace raster
