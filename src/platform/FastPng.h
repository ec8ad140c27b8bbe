#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// PNG encoding tuned for screenshots that are sent on at once: the lowest zlib level that still
// compresses, which is several times faster than the usual defaults at a modest cost in size.
// Free of Qt, so the capture tool can use it too.
namespace FastPng {

enum class Layout {
    rgb,  // 3 bytes per pixel: R, G, B
    bgrx, // 4 bytes per pixel: B, G, R, unused (X11's and QImage's 32-bit layout on little-endian)
    bgra, // 4 bytes per pixel: B, G, R, A (not premultiplied)
};

// Encodes width × height pixels, rows `stride` bytes apart. Writes the PNG to `file` or, when
// `file` is null, appends it to `out`. Returns false on failure.
bool encode(const std::uint8_t *pixels, int width, int height, std::size_t stride, Layout layout, std::FILE *file,
            std::vector<std::uint8_t> *out);

} // namespace FastPng
