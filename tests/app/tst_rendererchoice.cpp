// The choice of Qt Quick's renderer: the user's setting first, then what renders OpenGL here,
// asking the costly question only when the cheap one leaves it open.
#include "app/RendererChoice.h"
#include "common/FakeGraphicsProbe.h"
#include "common/RecordingSystemLog.h"
#include "common/TestMain.h"
#include "engine/LogStore.h"

#include <QQuickWindow>

// Registering Renderer as a metatype lets it serve as a QTest data column and pass through QFETCH
// and QCOMPARE.
Q_DECLARE_METATYPE(Renderer)

namespace {
// Each software-renderer reason is a cause followed by this tail, so the rows build their expected
// text as cause plus tail; a change to the tail's wording must be made here too.
const QString softwareTail = QStringLiteral(" — drawing with Qt Quick’s software renderer.");
}

class TestRendererChoice : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the environment and the fake probe's answers, then the renderer, the number
    // of OpenGL questions and the exact reason expected. The question count checks the cost: 0
    // where a variable or the lack of direct rendering settles it, 1 where a context had to be
    // made.
    void choice_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<bool>("direct");             // the display offers direct rendering
        QTest::addColumn<QString>("renderer");        // GL_RENDERER; empty: no context
        QTest::addColumn<bool>("directContext");
        QTest::addColumn<Renderer>("expected");
        // How many times the costly OpenGL question may be asked, read back from the probe's
        // counter.
        QTest::addColumn<int>("openGLQuestions");
        QTest::addColumn<QString>("reason");

        // The renderer string appears inside the expected reason, so the rows concatenate it
        // rather than repeating it.
        const QString llvmpipe = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
        const QString intel = QStringLiteral("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");

        // The user's setting wins, whatever the machine, and nothing is asked.
        QTest::newRow("QT_QUICK_BACKEND on a GPU")
            << QStringList{"QT_QUICK_BACKEND=software"} << true << intel << true << Renderer::environment << 0
            << "Renderer left to the environment (QT_QUICK_BACKEND=software).";
        QTest::newRow("QT_QUICK_BACKEND without direct rendering")
            << QStringList{"QT_QUICK_BACKEND=opengl"} << false << llvmpipe << true << Renderer::environment
            << 0 << "Renderer left to the environment (QT_QUICK_BACKEND=opengl).";
        QTest::newRow("older name QMLSCENE_DEVICE")
            << QStringList{"QMLSCENE_DEVICE=software"} << false << llvmpipe << true << Renderer::environment
            << 0 << "Renderer left to the environment (QMLSCENE_DEVICE=software).";
        QTest::newRow("QSG_RHI_BACKEND")
            << QStringList{"QSG_RHI_BACKEND=vulkan"} << false << llvmpipe << true << Renderer::environment
            << 0 << "Renderer left to the environment (QSG_RHI_BACKEND=vulkan).";
        // An empty value goes the same way as no variable: direct is false, so the result is
        // software with no OpenGL question.
        QTest::newRow("empty QT_QUICK_BACKEND counts as unset")
            << QStringList{"QT_QUICK_BACKEND="} << false << llvmpipe << true << Renderer::software << 0
            << "This display offers OpenGL only in software" + softwareTail;
        // A value of 1 forces software even on the Intel GPU, before any context is made. A value
        // of 0 in the next row does not force it, so the probe is asked once and OpenGL wins.
        QTest::newRow("OpenGL forced to software")
            << QStringList{"LIBGL_ALWAYS_SOFTWARE=1"} << true << intel << true << Renderer::software << 0
            << "OpenGL is set to render in software (LIBGL_ALWAYS_SOFTWARE)" + softwareTail;
        QTest::newRow("OpenGL not forced to software")
            << QStringList{"LIBGL_ALWAYS_SOFTWARE=0"} << true << intel << true << Renderer::openGL << 1
            << "Drawing with OpenGL (" + intel + ").";

        // The machine decides.
        QTest::newRow("no direct rendering (Xvfb, a remote display)")
            << QStringList{} << false << llvmpipe << true << Renderer::software << 0
            << "This display offers OpenGL only in software" + softwareTail;
        // Direct rendering alone is not enough: the OpenGL question is asked, and a software
        // rasteriser's name still leads to software.
        QTest::newRow("direct rendering, but llvmpipe")
            << QStringList{} << true << llvmpipe << true << Renderer::software << 1
            << "OpenGL here is a software rasteriser (" + llvmpipe + ")" + softwareTail;
        QTest::newRow("softpipe") << QStringList{} << true << "softpipe" << true << Renderer::software << 1
                                  << "OpenGL here is a software rasteriser (softpipe)" + softwareTail;
        QTest::newRow("Mesa's classic software rasteriser")
            << QStringList{} << true << "Software Rasterizer" << true << Renderer::software << 1
            << "OpenGL here is a software rasteriser (Software Rasterizer)" + softwareTail;
        // An empty renderer column leaves probe.gl unset, which is how a failed context is
        // modelled.
        QTest::newRow("no context") << QStringList{} << true << QString() << true << Renderer::software << 1
                                    << "No OpenGL context could be made" + softwareTail;
        // The context exists but is not direct, which also leads to software even with a hardware
        // renderer name.
        QTest::newRow("indirect rendering")
            << QStringList{} << true << intel << false << Renderer::software << 1
            << "OpenGL is not rendered directly here (" + intel + ")" + softwareTail;
        QTest::newRow("Intel") << QStringList{} << true << intel << true << Renderer::openGL << 1
                               << "Drawing with OpenGL (" + intel + ").";
        QTest::newRow("NVIDIA") << QStringList{} << true << "NVIDIA GeForce RTX 3060/PCIe/SSE2" << true
                                << Renderer::openGL << 1
                                << "Drawing with OpenGL (NVIDIA GeForce RTX 3060/PCIe/SSE2).";
        // virgl counts as hardware here; only the software rasteriser names in the rows above lead
        // to software.
        QTest::newRow("virgl, the host's GPU")
            << QStringList{} << true << "virgl (AMD Radeon RX 6600)" << true << Renderer::openGL << 1
            << "Drawing with OpenGL (virgl (AMD Radeon RX 6600)).";
    }

    void choice()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, direct);
        QFETCH(QString, renderer);
        QFETCH(bool, directContext);
        QFETCH(Renderer, expected);
        QFETCH(int, openGLQuestions);
        QFETCH(QString, reason);

        FakeGraphicsProbe probe;
        probe.direct = direct;
        // probe.gl stays empty when the renderer column is empty. This covers the "no context"
        // row.
        if (!renderer.isEmpty())
            probe.gl = GraphicsProbe::OpenGL{renderer, directContext};
        // The lookup splits each setting at its first '='. Everything after that sign is the
        // value, so "QT_QUICK_BACKEND=" yields an empty string. A name that is absent yields a
        // default QString.
        const auto variable = [&environment](const char *name) {
            for (const QString &setting : environment) {
                if (setting.section(QLatin1Char('='), 0, 0) == QLatin1String(name))
                    return setting.section(QLatin1Char('='), 1);
            }
            return QString();
        };
        const RendererChoice choice = chooseRenderer(variable, probe);
        QCOMPARE(choice.renderer, expected);
        QCOMPARE(choice.reason, reason);
        QCOMPARE(probe.openGLQuestions, openGLQuestions);
        // The direct question may be skipped when a variable settles the choice, but it must never
        // be repeated.
        QVERIFY(probe.directQuestions <= 1);
    }

    // Applied: Qt Quick is told before its first window, and the choice is logged once.
    void appliedAndLogged()
    {
        RecordingSystemLog log;
        FakeGraphicsProbe probe;
        GraphicsProbe::setInstance(&probe);
        // Clearing these variables keeps the environment the tests run in from settling the
        // choice.
        for (const char *name :
             {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND", "LIBGL_ALWAYS_SOFTWARE"})
            qunsetenv(name);
        // This checks that no backend was set beforehand, so the later comparison shows that
        // applyRendererChoice set it.
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QString());
        applyRendererChoice();
        GraphicsProbe::setInstance(nullptr);
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
        // Exactly one line is expected, at info level, carrying the same reason text that
        // chooseRenderer produces.
        QCOMPARE(log.lines,
                 QStringList{"Quorvel [info] This display offers OpenGL only in software" + softwareTail});
    }
};

QUORVEL_TEST_MAIN(TestRendererChoice)
#include "tst_rendererchoice.moc"
