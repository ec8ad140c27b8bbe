#include "platform/FastPngImage.h"

#include <QFile>

#include <memory>

namespace FastPng {

QImage decodeImage(const QByteArray &png, Checksums checksums)
{
    QImage image;
    const bool decoded =
        decode(reinterpret_cast<const std::uint8_t *>(png.constData()), std::size_t(png.size()),
               [&image](int width, int height, bool alpha, std::size_t *stride) -> std::uint8_t * {
                   *stride = std::size_t(width) * 4;
                   std::uint8_t *pixels = allocateLarge(*stride * std::size_t(height));
                   if (!pixels)
                       return nullptr;
                   image = QImage(pixels, width, height, qsizetype(*stride),
                                  alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, freeLarge, pixels);
                   return image.bits();
               },
               checksums);
    return decoded ? image : QImage::fromData(png, "PNG");
}

QImage decodeCaptureFile(const QString &path, QString *readError, qint64 *size)
{
    QFile file(path);
    // Unbuffered: the bytes go straight from the file into the memory below.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *readError = file.errorString();
        return {};
    }
    *size = file.size();
    std::unique_ptr<std::uint8_t, void (*)(void *)> bytes(allocateLarge(std::size_t(*size)), freeLarge);
    if (!bytes) {
        *readError = QStringLiteral("out of memory");
        return {};
    }
    qint64 done = 0;
    while (done < *size) {
        const qint64 got = file.read(reinterpret_cast<char *>(bytes.get()) + done, *size - done);
        if (got < 0) {
            *readError = file.errorString();
            return {};
        }
        if (got == 0)
            break; // shorter than it said: decoded as it is, which fails
        done += got;
    }
    // An empty file is data all the same: it fails as an undecodable picture does.
    return decodeImage(QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.get()), done),
                       Checksums::skip);
}

} // namespace FastPng
