#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

// PNG encoding and decoding tuned for screenshots that are sent on at once: libdeflate at its
// fastest level (several times faster than zlib's usual defaults at a modest cost in size), and a
// decoder for the common 8-bit truecolour files that writes straight into the caller's pixels.
// Free of Qt, so the capture tool can use it too.
namespace FastPng {

enum class Layout {
    rgb,  // 3 bytes per pixel: R, G, B
    bgrx, // 4 bytes per pixel: B, G, R, unused (X11's and QImage's 32-bit layout on little-endian)
    bgra, // 4 bytes per pixel: B, G, R, A (not premultiplied)
};

enum class Compression {
    fast, // the fastest deflate that still compresses well: for pictures that are sent on
    none, // stored blocks, no filtering: for a file that is read back at once on the same machine
};

// Encodes width × height pixels, rows `stride` bytes apart. Writes the PNG to `file` or, when
// `file` is null, appends it to `out`. Returns false on failure.
bool encode(const std::uint8_t *pixels, int width, int height, std::size_t stride, Layout layout,
            std::FILE *file, std::vector<std::uint8_t> *out, Compression compression = Compression::fast);

// Where decode() puts the picture: called once with its size and whether it has an alpha channel;
// returns the first row of width × height 32-bit pixels (B, G, R, X or A straight) and sets
// `stride`, or returns null to give up.
using Allocate = std::function<std::uint8_t *(int width, int height, bool alpha, std::size_t *stride)>;

// Decodes a PNG of 8-bit RGB or RGBA, not interlaced, checking its chunks' checksums. Returns false
// for any other kind of PNG (the caller then uses a general decoder), and for a damaged one; the
// pixels given by `allocate` may then be partly written. Stored (uncompressed) data, as the
// capture tool writes it, is read where it lies without being copied whole.
bool decode(const std::uint8_t *data, std::size_t size, const Allocate &allocate);

// Memory for a whole picture, asked of the system in huge pages where it gives them: a 4K picture
// in 4 KB pages took thousands of page faults, which cost more than the decoding itself on the
// virtual machines we measured. Free it with freeLarge().
// A few blocks given back are kept for the next picture, which usually has the same size: mapping
// the memory afresh cost more than filling it. releaseKeptMemory() hands them back to the system.
std::uint8_t *allocateLarge(std::size_t bytes);
void freeLarge(void *memory);
void releaseKeptMemory();

} // namespace FastPng
