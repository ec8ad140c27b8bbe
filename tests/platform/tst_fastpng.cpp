// The PNG writer and reader of the capture: what one writes, any decoder reads back exactly, and
// what libpng writes (every filter type), the reader reads as Qt does; other kinds of PNG and
// damaged files are left to the general decoder.
#include "common/TestMain.h"
#include "platform/FastPng.h"

#include <QBuffer>
#include <QRandomGenerator>

namespace {

// Noise over flat areas and gradients: every filter type gets used by libpng's heuristics.
QImage picture(QSize size, bool alpha, quint32 seed)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int region = (x / 7 + y / 5) % 3;
            const int a = alpha ? int(random.bounded(256)) : 255;
            QRgb pixel;
            if (region == 0)
                pixel = qRgba(200, 180, 40, a);
            else if (region == 1)
                pixel = qRgba((x * 3) & 255, (y * 5) & 255, (x + y) & 255, a);
            else
                pixel =
                    qRgba(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)), a);
            image.setPixel(x, y, pixel);
        }
    }
    return image;
}

QByteArray encoded(const QImage &image, FastPng::Compression compression)
{
    std::vector<std::uint8_t> bytes;
    const bool alpha = image.hasAlphaChannel();
    if (!FastPng::encode(image.constBits(), image.width(), image.height(), std::size_t(image.bytesPerLine()),
                         alpha ? FastPng::Layout::bgra : FastPng::Layout::bgrx, nullptr, &bytes, compression))
        return {};
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

std::optional<QImage> fastDecoded(const QByteArray &png,
                                  FastPng::Checksums checksums = FastPng::Checksums::verify)
{
    QImage image;
    const bool ok = FastPng::decode(
        reinterpret_cast<const std::uint8_t *>(png.constData()), std::size_t(png.size()),
        [&image](int width, int height, bool alpha, std::size_t *stride) -> std::uint8_t * {
            image = QImage(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            *stride = std::size_t(image.bytesPerLine());
            return image.bits();
        },
        checksums);
    if (!ok)
        return std::nullopt;
    return image;
}

QByteArray savedByQt(const QImage &image, const char *format = "PNG", int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

} // namespace

class TestFastPng : public QObject
{
    Q_OBJECT

private slots:
    void roundTrips_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("compression");
        // Widths around the four-pixel steps of the fast paths, and one wide picture.
        for (const QSize size : {QSize(1, 1), QSize(3, 2), QSize(6, 2), QSize(7, 3), QSize(10, 2), QSize(11, 4), QSize(257, 31)}) {
            for (const bool alpha : {false, true}) {
                for (const auto compression : {FastPng::Compression::fast, FastPng::Compression::none}) {
                    const QString name =
                        QString("%1x%2 %3 %4")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(alpha ? "RGBA" : "RGB")
                            .arg(compression == FastPng::Compression::fast ? "deflated" : "stored");
                    QTest::newRow(qPrintable(name)) << size << alpha << int(compression);
                }
            }
        }
    }

    // Written here, read back unchanged by Qt's decoder (libpng) and by our own.
    void roundTrips()
    {
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(int, compression);
        const QImage source = picture(size, alpha, 7);
        const QByteArray png = encoded(source, FastPng::Compression(compression));
        QVERIFY(!png.isEmpty());
        const QImage byQt = QImage::fromData(png, "PNG").convertToFormat(source.format());
        QCOMPARE(byQt, source);
        const std::optional<QImage> byUs = fastDecoded(png);
        QVERIFY(byUs);
        QCOMPARE(*byUs, source);
    }

    // Files from libpng with its adaptive filters (None, Sub, Up, Average, Paeth) and with
    // compression levels that split the data over several IDAT chunks.
    void readsWhatLibpngWrites_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("quality");
        QTest::newRow("RGB, default") << false << -1;
        QTest::newRow("RGB, uncompressed") << false << 100;
        QTest::newRow("RGBA, default") << true << -1;
        QTest::newRow("RGBA, best compression") << true << 0;
    }
    void readsWhatLibpngWrites()
    {
        QFETCH(bool, alpha);
        QFETCH(int, quality);
        const QImage source = picture(QSize(301, 97), alpha, 11);
        const QByteArray png = savedByQt(source, "PNG", quality);
        QVERIFY(png.count("IDAT") >= 1);
        const std::optional<QImage> byUs = fastDecoded(png);
        QVERIFY(byUs);
        QCOMPARE(*byUs, QImage::fromData(png, "PNG").convertToFormat(byUs->format()));
        QCOMPARE(*byUs, source);
    }

    void leavesOtherKindsAndDamageToTheGeneralDecoder_data()
    {
        QTest::addColumn<QByteArray>("png");
        const QImage source = picture(QSize(40, 30), false, 3);
        const QByteArray good = encoded(source, FastPng::Compression::fast);
        QByteArray flipped = good;
        flipped[flipped.indexOf("IDAT") + 20] = char(flipped[flipped.indexOf("IDAT") + 20] ^ 0x10);
        QTest::newRow("a changed byte (checksum)") << flipped;
        QTest::newRow("cut short") << good.left(good.size() - 20);
        QTest::newRow("no end") << good.left(good.indexOf("IEND") - 4);
        QTest::newRow("grey") << savedByQt(source.convertToFormat(QImage::Format_Grayscale8));
        QTest::newRow("palette") << savedByQt(source.convertToFormat(QImage::Format_Indexed8));
        QTest::newRow("16 bits per sample") << savedByQt(source.convertToFormat(QImage::Format_RGBX64));
        QTest::newRow("not a PNG") << QByteArray("GIF89a");
        QTest::newRow("empty") << QByteArray();
    }
    void leavesOtherKindsAndDamageToTheGeneralDecoder()
    {
        QFETCH(QByteArray, png);
        QVERIFY(!fastDecoded(png));
    }

    // The capture tool's stored file, written strip by strip as the tool reads the screen, is the
    // same file as one written whole.
    void writesInStripsWhatItWritesWhole_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("stripRows");
        QTest::newRow("RGB, one row at a time") << false << 1;
        QTest::newRow("RGB, strips of 7 rows, the last one shorter") << false << 7;
        QTest::newRow("RGBA, all at once") << true << 31;
    }
    void writesInStripsWhatItWritesWhole()
    {
        QFETCH(bool, alpha);
        QFETCH(int, stripRows);
        // Over 64 KB of data: several stored blocks, one of them split across strips.
        const QImage source = picture(QSize(1100, 31), alpha, 5);
        const FastPng::Layout layout = alpha ? FastPng::Layout::bgra : FastPng::Layout::bgrx;
        std::vector<std::uint8_t> whole, strips;
        QVERIFY(FastPng::encode(source.constBits(), source.width(), source.height(),
                                std::size_t(source.bytesPerLine()), layout, nullptr, &whole,
                                FastPng::Compression::none));
        FastPng::StoredWriter writer(source.width(), source.height(), layout, nullptr, &strips);
        for (int y = 0; y < source.height(); y += stripRows) {
            const int rows = std::min(stripRows, source.height() - y);
            QVERIFY(writer.addRows(source.constScanLine(y), rows, std::size_t(source.bytesPerLine())));
        }
        QVERIFY(writer.finish());
        QVERIFY(strips == whole);
    }

    // A writer given fewer or more rows than the picture has makes no PNG.
    void refusesTheWrongNumberOfRows()
    {
        const QImage source = picture(QSize(20, 10), false, 2);
        std::vector<std::uint8_t> out;
        FastPng::StoredWriter tooFew(20, 10, FastPng::Layout::bgrx, nullptr, &out);
        QVERIFY(tooFew.addRows(source.constBits(), 9, std::size_t(source.bytesPerLine())));
        QVERIFY(!tooFew.finish());
        FastPng::StoredWriter tooMany(20, 10, FastPng::Layout::bgrx, nullptr, &out);
        QVERIFY(tooMany.addRows(source.constBits(), 10, std::size_t(source.bytesPerLine())));
        QVERIFY(!tooMany.addRows(source.constBits(), 1, std::size_t(source.bytesPerLine())));
        QVERIFY(!tooMany.finish());
    }

    // The checksums are skipped only when asked, for the tool's own file: then a file whose
    // checksums are wrong reads as its data says, and one whose data is short still fails.
    void checksumsSkippedOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("readWithoutChecksums");
        const QImage source = picture(QSize(40, 30), false, 3);
        const QByteArray stored = encoded(source, FastPng::Compression::none);
        const qsizetype idat = stored.indexOf("IDAT");
        const qsizetype idatLength =
            qsizetype(quint32(quint8(stored[idat - 4])) << 24 | quint32(quint8(stored[idat - 3])) << 16 |
                      quint32(quint8(stored[idat - 2])) << 8 | quint8(stored[idat - 1]));
        QByteArray wrongCrc = stored;
        wrongCrc[idat + 4 + idatLength] = char(wrongCrc[idat + 4 + idatLength] ^ 0x01);
        QTest::newRow("a chunk's CRC") << wrongCrc << true;
        QByteArray wrongAdler = stored;
        wrongAdler[idat + 4 + idatLength - 1] = char(wrongAdler[idat + 4 + idatLength - 1] ^ 0x01);
        QTest::newRow("the data's Adler-32") << wrongAdler << true;
        QByteArray changedPixel = stored;
        const qsizetype firstPixel = idat + 4 + 2 + 5 + 1; // zlib header, block header, filter byte
        changedPixel[firstPixel] = char(changedPixel[firstPixel] ^ 0x01);
        QTest::newRow("a pixel") << changedPixel << true;
        QTest::newRow("cut short") << stored.left(stored.size() - 40) << false;
    }
    void checksumsSkippedOnlyWhenAsked()
    {
        QFETCH(QByteArray, png);
        QFETCH(bool, readWithoutChecksums);
        QVERIFY(!fastDecoded(png));
        QCOMPARE(bool(fastDecoded(png, FastPng::Checksums::skip)), readWithoutChecksums);
    }

    // Large blocks given back are kept for the next picture of about the same size, and handed back
    // to the system on request.
    void keepsLargeBlocksForTheNextPicture()
    {
        const std::size_t fullHd = std::size_t(1920) * 1080 * 4;
        std::uint8_t *first = FastPng::allocateLarge(fullHd);
        QVERIFY(first);
        first[fullHd - 1] = 1;
        FastPng::freeLarge(first);
        std::uint8_t *again = FastPng::allocateLarge(fullHd - 4096);
        QCOMPARE(again, first);
        // Far smaller requests do not take it: the block would sit mostly unused.
        std::uint8_t *small = FastPng::allocateLarge(fullHd / 3);
        QVERIFY(small != first);
        FastPng::freeLarge(small);
        FastPng::freeLarge(again);
        FastPng::releaseKeptMemory();
        std::uint8_t *fresh = FastPng::allocateLarge(fullHd);
        QVERIFY(fresh);
        fresh[0] = fresh[fullHd - 1] = 2;
        FastPng::freeLarge(fresh);
        FastPng::releaseKeptMemory();
    }

    void refusesNothingToEncode()
    {
        std::vector<std::uint8_t> out;
        const std::uint8_t pixel[4] = {1, 2, 3, 4};
        QVERIFY(!FastPng::encode(pixel, 0, 1, 4, FastPng::Layout::bgrx, nullptr, &out));
        QVERIFY(!FastPng::encode(pixel, 1, 1, 4, FastPng::Layout::bgrx, nullptr, nullptr));
        QVERIFY(out.empty());
    }
};

QUORVEL_TEST_MAIN(TestFastPng)
#include "tst_fastpng.moc"
