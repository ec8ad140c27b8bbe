#pragma once

#include <QtTest>

// Like QTEST_MAIN, but a test built with a GUI application still runs where no display is set
// (for example when CTest lists the tests at build time): it falls back to the offscreen platform.
#define QUORVEL_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                                  \
    {                                                                                                 \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                  \
        QApplication app(argc, argv);                                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                      \
        TestObject tc;                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                    \
        return QTest::qExec(&tc, argc, argv);                                                         \
    }
