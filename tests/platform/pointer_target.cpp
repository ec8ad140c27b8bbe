// Test helper: prints where the pointer is, as the program reads it on Enter: the display number
// it gives the capture tool, and the pointer's fractions of that display.
//   quorvel_pointer_target
#include "engine/PointerTarget.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QGuiApplication app(argc, argv);
    const OpenAIClient::CaptureTarget target = pointerTarget();
    std::printf("%d %.6f %.6f\n", target.displayNumber, target.xFraction, target.yFractionFromTop);
    return 0;
}
