#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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

// Writes a PNG of stored (uncompressed) data as its rows come, holding one row at a time: the
// capture tool reads the screen in strips and hands each on at once, so that no memory the size of
// the picture is ever touched (on the virtual machines we measured, touching fresh memory cost more
// than reading the screen and writing the file). Output goes to `file`, or when it is null, to `out`.
class StoredWriter
{
public:
    StoredWriter(int width, int height, Layout layout, std::FILE *file, std::vector<std::uint8_t> *out);
    ~StoredWriter();
    StoredWriter(const StoredWriter &) = delete;
    StoredWriter &operator=(const StoredWriter &) = delete;

    // Adds `rows` rows of the picture, `stride` bytes apart. False once anything has failed.
    bool addRows(const std::uint8_t *pixels, int rows, std::size_t stride);
    // Ends the PNG. False when anything failed, or when the rows added were not the picture's height.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Where decode() puts the picture: called once with its size and whether it has an alpha channel;
// returns the first row of width × height 32-bit pixels (B, G, R, X or A straight) and sets
// `stride`, or returns null to give up.
using Allocate = std::function<std::uint8_t *(int width, int height, bool alpha, std::size_t *stride)>;

enum class Checksums {
    verify, // a file from anywhere
    skip,   // the capture tool's file, read back at once from the user's private folder, where they
            // guard against nothing that the decoder's own bounds checks do not
};

// Decodes a PNG of 8-bit RGB or RGBA, not interlaced. Returns false for any other kind of PNG (the
// caller then uses a general decoder), and for a damaged one; the pixels given by `allocate` may
// then be partly written. Stored (uncompressed) data, as the capture tool writes it, is read where
// it lies without being copied whole. Unchecked checksums are not read either: a file whose
// checksums are wrong decodes all the same.
bool decode(const std::uint8_t *data, std::size_t size, const Allocate &allocate,
            Checksums checksums = Checksums::verify);

// Memory for a whole picture, asked of the system in huge pages where it gives them: a 4K picture
// in 4 KB pages took thousands of page faults, which cost more than the decoding itself on the
// virtual machines we measured. Free it with freeLarge().
// A few blocks given back are kept for the next picture, which usually has the same size: mapping
// the memory afresh cost more than filling it. releaseKeptMemory() hands them back to the system.
std::uint8_t *allocateLarge(std::size_t bytes);
void freeLarge(void *memory);
void releaseKeptMemory();

} // namespace FastPng
