#include "platform/FastPngImage.h"

#include "platform/FastPng.h"

namespace FastPng {

QImage decodeImage(const QByteArray &png)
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
               });
    return decoded ? image : QImage::fromData(png, "PNG");
}

} // namespace FastPng
