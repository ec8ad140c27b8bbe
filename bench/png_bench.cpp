// The PNG work of one answer, stage by stage, in CPU time of the calling thread (so that a busy
// machine changes the figures little): the capture tool's encode of the screen, the program's
// decode of the tool's file, and the encode of the marked picture that is sent.
//   taskset -c 0 build/bench/png_bench [PICTURE.png ...]
// Without arguments it renders the dense fixture page at 1920 × 1080 and 3840 × 2160.
// Each figure is the median of several runs, in milliseconds.
#include "FixturePages.h"
#include "platform/FastPng.h"
#include "platform/FastPngImage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F> double cpuMs(F &&f)
{
    const double start = threadCpuMs();
    f();
    return threadCpuMs() - start;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QList<QPair<QString, QImage>> pictures;
    for (int i = 1; i < argc; ++i)
        pictures.append({QString::fromLocal8Bit(argv[i]), QImage(QString::fromLocal8Bit(argv[i]))});
    if (pictures.isEmpty()) {
        using namespace FixturePages;
        pictures.append({"dense 1920×1080", render(Page::dense, Theme::light, 1.0)});
        pictures.append({"dense 3840×2160", render(Page::dense, Theme::light, 2.0)});
    }
    const int runs = 7;
    out << "CPU ms of this thread, median of " << runs << " runs\n";
    // decode is the program's, of the tool's own file (checksums skipped); checked verifies them.
    out << QString("%1 %2 %3 %4 %5 %6 %7\n")
               .arg("picture", -18)
               .arg("tool-enc", 9)
               .arg("file KB", 8)
               .arg("decode", 8)
               .arg("checked", 8)
               .arg("mark-enc", 9)
               .arg("sent KB", 8);
    for (const auto &[name, source] : pictures) {
        const QImage screen = source.convertToFormat(QImage::Format_RGB32);
        std::vector<double> toolEncode, decode, checked, markEncode;
        std::vector<std::uint8_t> file, sent;
        for (int run = 0; run < runs; ++run) {
            file.clear();
            toolEncode.push_back(cpuMs([&] {
                FastPng::encode(screen.constBits(), screen.width(), screen.height(),
                                std::size_t(screen.bytesPerLine()), FastPng::Layout::bgrx, nullptr, &file,
                                FastPng::Compression::none);
            }));
            const QByteArray bytes(reinterpret_cast<const char *>(file.data()), qsizetype(file.size()));
            QImage decoded;
            checked.push_back(cpuMs([&] { decoded = FastPng::decodeImage(bytes); }));
            decode.push_back(cpuMs([&] { decoded = FastPng::decodeImage(bytes, FastPng::Checksums::skip); }));
            if (decoded.size() != screen.size() || decoded.pixel(7, 7) != screen.pixel(7, 7)) {
                out << name << ": the decoded picture differs\n";
                return 1;
            }
            sent.clear();
            markEncode.push_back(cpuMs([&] {
                FastPng::encode(decoded.constBits(), decoded.width(), decoded.height(),
                                std::size_t(decoded.bytesPerLine()), FastPng::Layout::bgrx, nullptr, &sent);
            }));
        }
        out << QString("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(name, -18)
                   .arg(median(toolEncode), 9, 'f', 1)
                   .arg(file.size() / 1024, 8)
                   .arg(median(decode), 8, 'f', 1)
                   .arg(median(checked), 8, 'f', 1)
                   .arg(median(markEncode), 9, 'f', 1)
                   .arg(sent.size() / 1024, 8);
        out.flush();
    }
    return 0;
}
