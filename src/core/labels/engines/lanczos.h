#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Lanczos-3 resampling of 8-bit grey pictures, as the common imaging libraries
// do it (Pillow's LANCZOS): a separable convolution, horizontal pass first,
// whose filter support widens with the reduction ratio so that a down-scale
// averages every source pixel it covers; weights normalised per output pixel
// and rounded to 22-bit fixed point, results rounded and clipped to 0..255.
//
// Qt has no Lanczos filter (QImage::scaled is bilinear/box), and the label
// raster needs the same grey levels before its darkness threshold as that
// classic pipeline. The weights of one (source size, target size) pair are
// computed once and cached, since every label of a size uses the same ones.
namespace raster {

// Weights of one axis: for output i, `count[i]` taps starting at source
// `first[i]`, their fixed-point weights at `weights[i * ksize]`.
struct ResampleAxis {
    int in_size = 0;
    int out_size = 0;
    int ksize = 0;
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int32_t> weights;
    // Output of a window whose source pixels are all 255 (white), per output.
    std::vector<std::uint8_t> white;
};

// The cached weights for resampling in_size pixels to out_size (both > 0).
std::shared_ptr<const ResampleAxis> lanczos_axis(int in_size, int out_size);

// Resizes a grey picture (rows `src_stride` bytes apart) into `dst` (rows
// `dst_stride` bytes apart). All sizes must be positive.
void lanczos_resize(const std::uint8_t* src, int src_width, int src_height, std::ptrdiff_t src_stride,
                    std::uint8_t* dst, int dst_width, int dst_height, std::ptrdiff_t dst_stride);

// The continuous Lanczos-3 kernel, sinc(x) * sinc(x / 3) on [-3, 3).
double lanczos3(double x);

}  // namespace raster
