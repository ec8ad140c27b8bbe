#include "platform/FastPng.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <array>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#define FASTPNG_SSSE3 1
#endif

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

int channelsOf(Layout layout)
{
    return layout == Layout::bgra ? 4 : 3;
}

// The largest picture written: its data with filter bytes must stay well within a 32-bit length.
bool tooLarge(int width, int height, Layout layout)
{
    const std::uint64_t raw =
        (1 + std::uint64_t(width) * std::uint64_t(channelsOf(layout))) * std::uint64_t(height);
    return raw > std::uint64_t(std::numeric_limits<std::int32_t>::max()) / 2;
}

void appendSignatureAndHeader(std::vector<std::uint8_t> &png, int width, int height, Layout layout)
{
    std::uint8_t header[13];
    putBigEndian(header, std::uint32_t(width));
    putBigEndian(header + 4, std::uint32_t(height));
    header[8] = 8;                              // bits per sample
    header[9] = layout == Layout::bgra ? 6 : 2; // RGBA or RGB
    header[10] = header[11] = header[12] = 0;   // deflate, adaptive filtering, not interlaced
    png.insert(png.end(), signature, signature + 8);
    appendChunk(png, "IHDR", header, sizeof header);
}

#if FASTPNG_SSSE3
// The byte shuffles below turn four B, G, R, X pixels into twelve R, G, B bytes (or back) in one
// instruction; the plain loops cost most of the capture tool's time at 4K. Every x86-64 processor
// of the last fifteen years has them; the plain loops remain for the others.
bool haveSsse3()
{
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

// Four pixels at a time; each store writes 16 bytes of which the last 4 belong to the next group,
// so the last groups of the row are left to the caller. Returns the pixels done.
__attribute__((target("ssse3"))) int bgrxToRgbFast(const std::uint8_t *in, int width, bool sub, std::uint8_t *out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // With `sub`, the first pixel has no left neighbour: it is done here, and the loop starts at the
    // second.
    int x = 0;
    if (sub && width > 0) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        x = 1;
    }
    for (; x + 6 <= width; x += 4) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * std::size_t(x)));
        if (sub)
            pixels = _mm_sub_epi8(pixels,
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * std::size_t(x) - 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * std::size_t(x)), _mm_shuffle_epi8(pixels, order));
    }
    return x;
}

// Four R, G, B pixels (12 bytes, read as 16) into B, G, R, 0xff; the last groups are the caller's.
__attribute__((target("ssse3"))) std::uint32_t rgbToBgrxFast(const std::uint8_t *in, std::uint32_t width,
                                                             std::uint8_t *out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    std::uint32_t x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * std::size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * std::size_t(x)),
                         _mm_or_si128(_mm_shuffle_epi8(rgb, order), opaque));
    }
    return x;
}
#endif

// One row with the "Sub" filter (each byte minus the same byte of the pixel to its left): flat
// areas, most of a screenshot, become runs of zeros. The pixels are reordered to RGB(A) here too.
// Without `sub`, the row is only reordered (filter "None").
void filterRow(const std::uint8_t *in, int width, Layout layout, bool sub, std::uint8_t *out)
{
    *out++ = sub ? 1 : 0;
    if (layout == Layout::bgrx) {
        int x = 0;
#if FASTPNG_SSSE3
        if (haveSsse3())
            x = bgrxToRgbFast(in, width, sub, out);
#endif
        for (; x < width; ++x) {
            const std::uint8_t *pixel = in + 4 * std::size_t(x), *left = pixel - 4;
            std::uint8_t *to = out + 3 * std::size_t(x);
            const bool first = !sub || x == 0;
            to[0] = std::uint8_t(pixel[2] - (first ? 0 : left[2]));
            to[1] = std::uint8_t(pixel[1] - (first ? 0 : left[1]));
            to[2] = std::uint8_t(pixel[0] - (first ? 0 : left[0]));
        }
        return;
    }
    if (!sub) {
        if (layout == Layout::rgb) {
            std::memcpy(out, in, std::size_t(width) * 3);
            return;
        }
        for (int x = 0; x < width; ++x, in += 4) {
            *out++ = in[2];
            *out++ = in[1];
            *out++ = in[0];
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
    case Layout::bgrx:
        break; // done above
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

constexpr std::size_t maxStoredBlock = 65535;

// Writes one IDAT chunk holding a zlib stream of stored (uncompressed) deflate blocks, as the rows
// come. What is written goes to `file` when there is one (keeping `png` small), else into `png`.
class StoredIdatWriter
{
public:
    StoredIdatWriter(std::vector<std::uint8_t> &png, std::FILE *file, std::size_t idatLength,
                     std::size_t rawBytes)
        : m_png(png), m_file(file), m_rawLeft(rawBytes)
    {
        std::uint8_t head[8];
        putBigEndian(head, std::uint32_t(idatLength));
        std::memcpy(head + 4, "IDAT", 4);
        m_png.insert(m_png.end(), head, head + 8);
        m_crc = libdeflate_crc32(0, head + 4, 4);
        flush();
        const std::uint8_t zlibHeader[2] = {0x78, 0x01}; // deflate, 32 KB window, fastest; 0x7801 % 31 == 0
        put(zlibHeader, 2);
    }

    bool ok() const { return m_ok; }

    void write(const std::uint8_t *data, std::size_t length)
    {
        m_adler = libdeflate_adler32(m_adler, data, length);
        while (length > 0 && m_ok) {
            if (m_blockLeft == 0)
                startBlock();
            const std::size_t n = std::min(length, m_blockLeft);
            put(data, n);
            data += n;
            length -= n;
            m_blockLeft -= n;
            m_rawLeft -= n;
        }
    }

    bool finish()
    {
        std::uint8_t adler[4];
        putBigEndian(adler, m_adler);
        put(adler, 4);
        std::uint8_t crc[4];
        putBigEndian(crc, m_crc);
        m_png.insert(m_png.end(), crc, crc + 4);
        return m_ok && m_rawLeft == 0;
    }

private:
    void startBlock()
    {
        const std::size_t size = std::min(m_rawLeft, maxStoredBlock);
        const std::uint8_t last = size == m_rawLeft ? 1 : 0;
        const std::uint8_t head[5] = {last, std::uint8_t(size), std::uint8_t(size >> 8), std::uint8_t(~size),
                                      std::uint8_t(~size >> 8)};
        put(head, 5);
        m_blockLeft = size;
    }

    void put(const std::uint8_t *data, std::size_t length)
    {
        m_crc = libdeflate_crc32(m_crc, data, length);
        if (m_file) {
            m_ok = m_ok && std::fwrite(data, 1, length, m_file) == length;
        } else {
            m_png.insert(m_png.end(), data, data + length);
        }
    }

    // Hands what `png` holds so far (signature, header) to the file, so the order stays right.
    void flush()
    {
        if (!m_file)
            return;
        m_ok = std::fwrite(m_png.data(), 1, m_png.size(), m_file) == m_png.size();
        m_png.clear();
    }

    std::vector<std::uint8_t> &m_png;
    std::FILE *m_file;
    std::size_t m_rawLeft;
    std::size_t m_blockLeft = 0;
    std::uint32_t m_crc = 0;
    std::uint32_t m_adler = 1;
    bool m_ok = true;
};

// Takes the picture's filtered rows in pieces of any size, unfilters them and writes them as
// 32-bit pixels into the caller's rows.
class RowReader
{
public:
    RowReader(std::uint32_t width, std::uint32_t height, bool alpha, std::size_t rowBytes, std::uint8_t *out,
              std::size_t stride)
        : m_width(width), m_height(height), m_alpha(alpha), m_rowBytes(rowBytes), m_out(out),
          m_stride(stride), m_row(rowBytes), m_previous(rowBytes)
    {
    }

    void fail() { m_failed = true; }
    bool failed() const { return m_failed; }
    bool complete() const { return !m_failed && m_rowsDone == m_height && m_filled == 0; }

    void take(const std::uint8_t *data, std::size_t length)
    {
        while (length > 0 && !m_failed) {
            if (m_rowsDone == m_height) {
                m_failed = true; // more data than rows
                return;
            }
            const std::size_t n = std::min(length, m_rowBytes - m_filled);
            std::memcpy(m_row.data() + m_filled, data, n);
            m_filled += n;
            data += n;
            length -= n;
            if (m_filled == m_rowBytes)
                finishRow();
        }
    }

private:
    void finishRow()
    {
        m_filled = 0;
        std::uint8_t *row = m_row.data() + 1;
        const std::size_t length = m_rowBytes - 1;
        if (!unfilterRow(m_row[0], row, m_rowsDone > 0 ? m_previous.data() + 1 : nullptr, length,
                         m_alpha ? 4 : 3)) {
            m_failed = true;
            return;
        }
        std::uint8_t *out = m_out + std::size_t(m_rowsDone) * m_stride;
        const std::uint8_t *in = row;
        if (m_alpha) {
            for (std::uint32_t x = 0; x < m_width; ++x, in += 4, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
            }
        } else {
            std::uint32_t x = 0;
#if FASTPNG_SSSE3
            if (haveSsse3())
                x = rgbToBgrxFast(in, m_width, out);
#endif
            for (in += 3 * std::size_t(x), out += 4 * std::size_t(x); x < m_width; ++x, in += 3, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 0xff;
            }
        }
        std::swap(m_row, m_previous);
        ++m_rowsDone;
    }

    std::uint32_t m_width, m_height;
    bool m_alpha;
    std::size_t m_rowBytes;
    std::uint8_t *m_out;
    std::size_t m_stride;
    std::vector<std::uint8_t> m_row, m_previous;
    std::size_t m_filled = 0;
    std::uint32_t m_rowsDone = 0;
    bool m_failed = false;
};

// Reads a zlib stream made only of stored deflate blocks straight into `rows`, checking its
// Adler-32 unless told not to. False when the stream holds a compressed block (nothing is given to
// `rows` then) or is damaged (then `rows` has failed).
bool readStoredBlocks(const std::uint8_t *zlib, std::size_t size, RowReader &rows, Checksums checksums)
{
    if (size < 2 + 5 + 4 || (zlib[0] & 0x0f) != 8 || ((zlib[0] << 8) | zlib[1]) % 31 != 0 || (zlib[1] & 0x20))
        return false;
    // A first pass over the block headers only: a compressed block anywhere sends it all to the
    // inflater before any row is taken.
    std::size_t at = 2;
    bool last = false;
    while (!last) {
        if (size - at < 5 || (zlib[at] & 0x06) != 0)
            return false;
        last = zlib[at] & 1;
        const std::size_t length = std::size_t(zlib[at + 1]) | std::size_t(zlib[at + 2]) << 8;
        const std::size_t complement = std::size_t(zlib[at + 3]) | std::size_t(zlib[at + 4]) << 8;
        if ((length ^ 0xffff) != complement || size - at - 5 < length)
            return false;
        at += 5 + length;
    }
    if (size - at < 4)
        return false;
    std::uint32_t adler = 1;
    at = 2;
    last = false;
    while (!last) {
        last = zlib[at] & 1;
        const std::size_t length = std::size_t(zlib[at + 1]) | std::size_t(zlib[at + 2]) << 8;
        if (checksums == Checksums::verify)
            adler = libdeflate_adler32(adler, zlib + at + 5, length);
        rows.take(zlib + at + 5, length);
        at += 5 + length;
    }
    if (checksums == Checksums::verify && adler != bigEndian(zlib + at))
        rows.fail();
    return true;
}

} // namespace

bool encode(const std::uint8_t *pixels, int width, int height, std::size_t stride, Layout layout,
            std::FILE *file, std::vector<std::uint8_t> *out, Compression compression)
{
    if (width <= 0 || height <= 0 || (!file && !out))
        return false;
    if (compression == Compression::none) {
        StoredWriter writer(width, height, layout, file, out);
        return writer.addRows(pixels, height, stride) && writer.finish();
    }
    if (tooLarge(width, height, layout))
        return false;
    const std::size_t rowBytes = 1 + std::size_t(width) * std::size_t(channelsOf(layout));
    const std::size_t rawBytes = rowBytes * std::size_t(height);

    std::vector<std::uint8_t> local;
    std::vector<std::uint8_t> &png = file ? local : *out;
    const std::size_t begin = png.size();
    appendSignatureAndHeader(png, width, height, layout);

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(fastCompressionLevel));
    if (!compressor)
        return false;
    // Left uninitialised: every byte is written before it is read, and clearing a 4K picture's
    // worth of memory first cost as much as filtering it.
    std::unique_ptr<std::uint8_t, void (*)(void *)> filtered(allocateLarge(rawBytes), freeLarge);
    if (!filtered)
        return false;
    for (int y = 0; y < height; ++y)
        filterRow(pixels + std::size_t(y) * stride, width, layout, true,
                  filtered.get() + std::size_t(y) * rowBytes);
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawBytes);
    std::unique_ptr<std::uint8_t[]> compressed(new std::uint8_t[bound]);
    const std::size_t compressedSize =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), rawBytes, compressed.get(), bound);
    if (compressedSize == 0)
        return false;
    filtered.reset();
    appendChunk(png, "IDAT", compressed.get(), compressedSize);
    appendChunk(png, "IEND", nullptr, 0);
    if (file) {
        const bool written =
            std::fwrite(png.data() + begin, 1, png.size() - begin, file) == png.size() - begin;
        return written;
    }
    return true;
}

struct StoredWriter::State
{
    State(int width, int height, Layout layout, std::FILE *file, std::vector<std::uint8_t> *out)
        : width(width), height(height), layout(layout), file(file), out(out),
          rowBytes(1 + std::size_t(width) * std::size_t(channelsOf(layout)))
    {
    }

    int width, height;
    Layout layout;
    std::FILE *file;
    std::vector<std::uint8_t> *out;
    std::size_t rowBytes;
    std::vector<std::uint8_t> local; // what is not yet handed to the file
    std::optional<StoredIdatWriter> idat;
    std::vector<std::uint8_t> row;
    int rowsDone = 0;
    bool ok = true;

    std::vector<std::uint8_t> &png() { return file ? local : *out; }
};

StoredWriter::StoredWriter(int width, int height, Layout layout, std::FILE *file,
                           std::vector<std::uint8_t> *out)
    : m_state(std::make_unique<State>(width, height, layout, file, out))
{
    State &s = *m_state;
    s.ok = width > 0 && height > 0 && (file || out) && !tooLarge(width, height, layout);
    if (!s.ok)
        return;
    appendSignatureAndHeader(s.png(), width, height, layout);
    const std::size_t rawBytes = s.rowBytes * std::size_t(height);
    const std::size_t blocks = (rawBytes + maxStoredBlock - 1) / maxStoredBlock;
    s.idat.emplace(s.png(), file, 2 + blocks * 5 + rawBytes + 4, rawBytes);
    s.row.resize(s.rowBytes);
}

StoredWriter::~StoredWriter() = default;

bool StoredWriter::addRows(const std::uint8_t *pixels, int rows, std::size_t stride)
{
    State &s = *m_state;
    if (!s.ok || rows < 0 || rows > s.height - s.rowsDone)
        return s.ok = false;
    for (int y = 0; y < rows && s.idat->ok(); ++y) {
        filterRow(pixels + std::size_t(y) * stride, s.width, s.layout, false, s.row.data());
        s.idat->write(s.row.data(), s.rowBytes);
    }
    s.rowsDone += rows;
    return s.ok = s.idat->ok();
}

bool StoredWriter::finish()
{
    State &s = *m_state;
    if (!s.ok || s.rowsDone != s.height || !s.idat->finish())
        return s.ok = false;
    std::vector<std::uint8_t> &png = s.png();
    appendChunk(png, "IEND", nullptr, 0);
    if (s.file) // what is left after the picture's data: its checksum and the end
        s.ok = std::fwrite(png.data(), 1, png.size(), s.file) == png.size();
    return s.ok;
}

bool decode(const std::uint8_t *data, std::size_t size, const Allocate &allocate, Checksums checksums)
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
        if (checksums == Checksums::verify
            && libdeflate_crc32(0, type, std::size_t(length) + 4) != bigEndian(body + length))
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
    // The caller's picture is filled as the rows come; a damaged file leaves it half written and
    // the decoding false.
    std::size_t stride = 0;
    std::uint8_t *pixels = allocate(int(width), int(height), alpha, &stride);
    if (!pixels)
        return false;
    RowReader rows(width, height, alpha, std::size_t(rowBytes), pixels, stride);
    // Stored blocks (the capture tool's own files) are read as they lie; anything else is inflated
    // whole first.
    if (!readStoredBlocks(idat, idatSize, rows, checksums)) {
        if (rows.failed())
            return false;
        std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[std::size_t(rowBytes * height)]);
        std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
            libdeflate_alloc_decompressor());
        if (!decompressor)
            return false;
        std::size_t inflated = 0;
        if (libdeflate_zlib_decompress(decompressor.get(), idat, idatSize, raw.get(),
                                       std::size_t(rowBytes * height), &inflated) != LIBDEFLATE_SUCCESS ||
            inflated != std::size_t(rowBytes * height))
            return false;
        rows.take(raw.get(), inflated);
    }
    return rows.complete();
}

namespace {

// The large blocks handed out, and those given back and kept for the next picture. Mapping memory
// afresh is what costs on the virtual machines we measured (more than the decoding and encoding
// that fill it), and one capture after another asks for the same sizes.
struct LargeBlock
{
    void *memory = nullptr;
    std::size_t bytes = 0;
    bool inUse = false;
};
constexpr int trackedBlocks = 8;
constexpr int keptBlocks = 2; // a picture and its filtered rows
std::mutex largeBlocksMutex;
std::array<LargeBlock, trackedBlocks> largeBlocks;

} // namespace

std::uint8_t *allocateLarge(std::size_t bytes)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    if (bytes < hugePage)
        return static_cast<std::uint8_t *>(std::malloc(bytes ? bytes : 1));
    std::lock_guard lock(largeBlocksMutex);
    for (LargeBlock &block : largeBlocks) {
        // A kept block serves a picture of up to its size, and not much smaller.
        if (block.memory && !block.inUse && block.bytes >= bytes && block.bytes / 2 < bytes) {
            block.inUse = true;
            return static_cast<std::uint8_t *>(block.memory);
        }
    }
    void *memory = nullptr;
    if (posix_memalign(&memory, hugePage, bytes) != 0)
        return nullptr;
    madvise(memory, bytes & ~(hugePage - 1), MADV_HUGEPAGE); // only a hint; fine where refused
    for (LargeBlock &block : largeBlocks) {
        if (!block.memory) {
            block = {memory, bytes, true};
            break;
        }
    }
    return static_cast<std::uint8_t *>(memory);
}

void freeLarge(void *memory)
{
    if (!memory)
        return;
    std::lock_guard lock(largeBlocksMutex);
    const auto tracked = std::find_if(largeBlocks.begin(), largeBlocks.end(),
                                      [memory](const LargeBlock &block) { return block.memory == memory; });
    if (tracked == largeBlocks.end()) {
        std::free(memory);
        return;
    }
    tracked->inUse = false;
    const auto kept = std::count_if(largeBlocks.begin(), largeBlocks.end(),
                                    [](const LargeBlock &block) { return block.memory && !block.inUse; });
    if (kept > keptBlocks) {
        std::free(memory);
        *tracked = {};
    }
}

void releaseKeptMemory()
{
    std::lock_guard lock(largeBlocksMutex);
    for (LargeBlock &block : largeBlocks) {
        if (block.memory && !block.inUse) {
            std::free(block.memory);
            block = {};
        }
    }
}

} // namespace FastPng
