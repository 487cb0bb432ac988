// The parts of the print spooler that are the same on every system.
#include "platform/spooler.h"

#include <algorithm>

namespace platform {

std::string mono_bitmap_problem(const MonoBitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || !bitmap.bits) return "empty image";
    if (bitmap.stride < (bitmap.width + 7) / 8) return "image rows shorter than its width";
    return std::string();
}

std::vector<std::uint8_t> packed_mono_rows(const MonoBitmap& bitmap, std::size_t row_bytes) {
    const std::size_t height = static_cast<std::size_t>(bitmap.height);
    const std::size_t stride = static_cast<std::size_t>(bitmap.stride);
    std::vector<std::uint8_t> rows(row_bytes * height, 0xFF);  // a set bit is white
    const std::size_t copied = std::min(stride, row_bytes);
    for (std::size_t y = 0; y < height; ++y)
        std::copy_n(bitmap.bits + stride * y, copied, rows.begin() + static_cast<std::ptrdiff_t>(row_bytes * y));
    return rows;
}

}  // namespace platform
