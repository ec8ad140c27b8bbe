#include "platform/FastPng.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace FastPng {
namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Measured on screenshots at 1920 × 1080 and 3840 × 2160: libdeflate's level 2 was as fast as its
// level 1 or faster, and a little smaller; higher levels cost more than they save in sending.
constexpr int fastCompressionLevel = 2;
// A picture larger than this (a wall of 8K displays) is left to the general decoder.
constexpr std::uint64_t largestDecodedBytes = std::uint64_t(1) << 30;

void putBigEndian(std::uint8_t *at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

std::uint32_t bigEndian(const std::uint8_t *at)
{
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

void appendChunk(std::vector<std::uint8_t> &png, const char type[4], const std::uint8_t *data,
                 std::size_t length)
{
    std::uint8_t head[8];
    putBigEndian(head, std::uint32_t(length));
    std::memcpy(head + 4, type, 4);
    png.insert(png.end(), head, head + 8);
    png.insert(png.end(), data, data + length);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (length > 0) // given no data, libdeflate_crc32 starts over
        crc = libdeflate_crc32(crc, data, length);
    std::uint8_t tail[4];
    putBigEndian(tail, crc);
    png.insert(png.end(), tail, tail + 4);
}

// One row with the "Sub" filter (each byte minus the same byte of the pixel to its left): flat
// areas, most of a screenshot, become runs of zeros. The pixels are reordered to RGB(A) here too.
// Without `sub`, the row is only reordered (filter "None").
void filterRow(const std::uint8_t *in, int width, Layout layout, bool sub, std::uint8_t *out)
{
    *out++ = sub ? 1 : 0;
    if (!sub) {
        if (layout == Layout::rgb) {
            std::memcpy(out, in, std::size_t(width) * 3);
            return;
        }
        const bool alpha = layout == Layout::bgra;
        for (int x = 0; x < width; ++x, in += 4) {
            *out++ = in[2];
            *out++ = in[1];
            *out++ = in[0];
            if (alpha)
                *out++ = in[3];
        }
        return;
    }
    switch (layout) {
    case Layout::rgb: {
        std::uint8_t left[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            for (int c = 0; c < 3; ++c) {
                out[c] = std::uint8_t(in[c] - left[c]);
                left[c] = in[c];
            }
        }
        break;
    }
    case Layout::bgrx: {
        std::uint8_t r0 = 0, g0 = 0, b0 = 0;
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            const std::uint8_t b = in[0], g = in[1], r = in[2];
            out[0] = std::uint8_t(r - r0);
            out[1] = std::uint8_t(g - g0);
            out[2] = std::uint8_t(b - b0);
            r0 = r;
            g0 = g;
            b0 = b;
        }
        break;
    }
    case Layout::bgra: {
        std::uint8_t r0 = 0, g0 = 0, b0 = 0, a0 = 0;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const std::uint8_t b = in[0], g = in[1], r = in[2], a = in[3];
            out[0] = std::uint8_t(r - r0);
            out[1] = std::uint8_t(g - g0);
            out[2] = std::uint8_t(b - b0);
            out[3] = std::uint8_t(a - a0);
            r0 = r;
            g0 = g;
            b0 = b;
            a0 = a;
        }
        break;
    }
    }
}

struct CompressorDeleter
{
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const int p = int(a) + int(b) - int(c);
    const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes the filter of one row in place; `previous` is the row above, already unfiltered, or null.
bool unfilterRow(std::uint8_t filter, std::uint8_t *row, const std::uint8_t *previous, std::size_t length,
                 int bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = std::size_t(bpp); i < length; ++i)
            row[i] = std::uint8_t(row[i] + row[i - std::size_t(bpp)]);
        return true;
    case 2:
        if (previous) {
            for (std::size_t i = 0; i < length; ++i)
                row[i] = std::uint8_t(row[i] + previous[i]);
        }
        return true;
    case 3:
        for (std::size_t i = 0; i < length; ++i) {
            const int left = i >= std::size_t(bpp) ? row[i - std::size_t(bpp)] : 0;
            const int up = previous ? previous[i] : 0;
            row[i] = std::uint8_t(row[i] + ((left + up) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t left = i >= std::size_t(bpp) ? row[i - std::size_t(bpp)] : 0;
            const std::uint8_t up = previous ? previous[i] : 0;
            const std::uint8_t upLeft =
                previous && i >= std::size_t(bpp) ? previous[i - std::size_t(bpp)] : 0;
            row[i] = std::uint8_t(row[i] + paeth(left, up, upLeft));
        }
        return true;
    default:
        return false;
    }
}

} // namespace

bool encode(const std::uint8_t *pixels, int width, int height, std::size_t stride, Layout layout,
            std::FILE *file, std::vector<std::uint8_t> *out, Compression compression)
{
    if (width <= 0 || height <= 0 || (!file && !out))
        return false;
    const int channels = layout == Layout::bgra ? 4 : 3;
    const std::size_t rowBytes = 1 + std::size_t(width) * std::size_t(channels);
    if (rowBytes * std::size_t(height) > std::size_t(std::numeric_limits<std::uint32_t>::max()))
        return false;
    const bool compress = compression == Compression::fast;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(compress ? fastCompressionLevel : 0));
    if (!compressor)
        return false;

    std::vector<std::uint8_t> filtered(rowBytes * std::size_t(height));
    for (int y = 0; y < height; ++y)
        filterRow(pixels + std::size_t(y) * stride, width, layout, compress,
                  filtered.data() + std::size_t(y) * rowBytes);
    std::vector<std::uint8_t> compressed(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()));
    const std::size_t compressedSize = libdeflate_zlib_compress(
        compressor.get(), filtered.data(), filtered.size(), compressed.data(), compressed.size());
    if (compressedSize == 0 || compressedSize > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    filtered = {};

    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t> &png = file ? local : *out;
    png.reserve(png.size() + compressedSize + 64);
    png.insert(png.end(), signature, signature + 8);
    std::uint8_t header[13];
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header + 4, std::uint32_t(height));
    header[8] = 8;                              // bits per sample
    header[9] = layout == Layout::bgra ? 6 : 2; // RGBA or RGB
    header[10] = header[11] = header[12] = 0;   // deflate, adaptive filtering, not interlaced
    appendChunk(png, "IHDR", header, sizeof header);
    appendChunk(png, "IDAT", compressed.data(), compressedSize);
    appendChunk(png, "IEND", nullptr, 0);
    if (file)
        return std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return true;
}

bool decode(const std::uint8_t *data, std::size_t size, const Allocate &allocate)
{
    if (size < 8 + 25 || std::memcmp(data, signature, 8) != 0)
        return false;
    std::size_t at = 8;
    std::uint32_t width = 0, height = 0;
    bool alpha = false, sawHeader = false, sawEnd = false;
    std::vector<std::uint8_t> joined; // the IDAT data, when it comes in several chunks
    const std::uint8_t *idat = nullptr;
    std::size_t idatSize = 0;
    int idatChunks = 0;
    while (!sawEnd) {
        if (size - at < 12)
            return false;
        const std::uint32_t length = bigEndian(data + at);
        if (length > size - at - 12)
            return false;
        const std::uint8_t *type = data + at + 4;
        const std::uint8_t *body = data + at + 8;
        if (libdeflate_crc32(0, type, std::size_t(length) + 4) != bigEndian(body + length))
            return false;
        if (!sawHeader) {
            // IHDR comes first: 8-bit truecolour with or without alpha, deflate, standard filters,
            // not interlaced; anything else goes to the general decoder.
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return false;
            width = bigEndian(body);
            height = bigEndian(body + 4);
            if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff || body[8] != 8 ||
                (body[9] != 2 && body[9] != 6) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            alpha = body[9] == 6;
            sawHeader = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (idatChunks == 1)
                joined.assign(idat, idat + idatSize);
            if (idatChunks >= 1)
                joined.insert(joined.end(), body, body + length);
            idat = body;
            idatSize = length;
            ++idatChunks;
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            sawEnd = true;
        } else if (std::memcmp(type, "PLTE", 4) != 0 && !(type[0] & 0x20)) {
            return false; // an unknown critical chunk
        }
        at += std::size_t(length) + 12;
    }
    if (!sawHeader || idatChunks == 0)
        return false;
    if (idatChunks > 1) {
        idat = joined.data();
        idatSize = joined.size();
    }

    const int bpp = alpha ? 4 : 3;
    const std::uint64_t rowBytes = 1 + std::uint64_t(width) * std::uint64_t(bpp);
    if (rowBytes * height > largestDecodedBytes)
        return false;
    std::vector<std::uint8_t> raw(std::size_t(rowBytes * height));
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    std::size_t inflated = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), idat, idatSize, raw.data(), raw.size(), &inflated) !=
            LIBDEFLATE_SUCCESS ||
        inflated != raw.size())
        return false;

    std::size_t stride = 0;
    std::uint8_t *pixels = allocate(int(width), int(height), alpha, &stride);
    if (!pixels)
        return false;
    const std::size_t length = std::size_t(rowBytes - 1);
    const std::uint8_t *previous = nullptr;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t *row = raw.data() + std::size_t(y) * std::size_t(rowBytes);
        if (!unfilterRow(row[0], row + 1, previous, length, bpp))
            return false;
        const std::uint8_t *in = row + 1;
        std::uint8_t *outRow = pixels + std::size_t(y) * stride;
        if (alpha) {
            for (std::uint32_t x = 0; x < width; ++x, in += 4, outRow += 4) {
                outRow[0] = in[2];
                outRow[1] = in[1];
                outRow[2] = in[0];
                outRow[3] = in[3];
            }
        } else {
            for (std::uint32_t x = 0; x < width; ++x, in += 3, outRow += 4) {
                outRow[0] = in[2];
                outRow[1] = in[1];
                outRow[2] = in[0];
                outRow[3] = 0xff;
            }
        }
        previous = row + 1;
    }
    return true;
}

} // namespace FastPng
