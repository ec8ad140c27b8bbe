#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/FastPng.h"

namespace FastPng {

// Decodes a PNG into a QImage: the capture tool's own files (and other 8-bit truecolour PNGs)
// straight into the image's pixels, anything else through Qt's decoder. Null when undecodable.
QImage decodeImage(const QByteArray &png, Checksums checksums = Checksums::verify);

// Reads and decodes the file that the capture tool has just written at `path`, with its checksums
// skipped. The file is read into memory kept from one capture to the next rather than mapped:
// mapping a fresh file cost hundreds of page faults, at 4K more than the decoding itself on the
// virtual machines we measured. A null image when undecodable; `readError` is set when the file
// could not be read at all. `size` is the file's size in bytes.
QImage decodeCaptureFile(const QString &path, QString *readError, qint64 *size);

} // namespace FastPng
