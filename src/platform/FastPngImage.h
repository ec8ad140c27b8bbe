#pragma once

#include <QByteArray>
#include <QImage>

namespace FastPng {

// Decodes a PNG into a QImage: the capture tool's own files (and other 8-bit truecolour PNGs)
// straight into the image's pixels, anything else through Qt's decoder. Null when undecodable.
QImage decodeImage(const QByteArray &png);

} // namespace FastPng
