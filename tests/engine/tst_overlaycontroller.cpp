#include "engine/OverlayController.h"

#include "common/MockClock.h"
#include "common/RecordingSystemLog.h"
#include "common/RenderedWindow.h"
#include "common/TestHttpServer.h"
#include "common/TestMain.h"
#include "engine/FakeAnswerServices.h"
#include "engine/FakeAnswerSession.h"
#include "engine/ShortcutStore.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

using namespace std::chrono_literals;

Q_IMPORT_QML_PLUGIN(QuorvelPlugin)
Q_DECLARE_METATYPE(MenuBarIconMode)

namespace {
// Moves the running fade of the window to `ms` from its start, as its clock would.
void fadeAt(OverlayController &overlay, int ms)
{
    auto *fade = overlay.findChild<QPropertyAnimation *>(QStringLiteral("fade"));
    QVERIFY(fade);
    QCOMPARE(fade->state(), QAbstractAnimation::Running);
    QCOMPARE(fade->duration(), 180);
    fade->setCurrentTime(ms);
}

class WhiteWindow final : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

class ClickWindow final : public QRasterWindow
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void paintEvent(QPaintEvent *) override {}
};

QQuickItem *item(OverlayController &overlay, const char *name)
{
    return overlay.panel()->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// Where two drawings of the same text differ by more than the smoothing of glyph edges, or none
// when they are alike. The software renderer draws a text the same however its layout was built;
// OpenGL's smooths a glyph's edge a few levels differently depending on where it falls in the
// layout (up to 5 of 255 under Mesa's llvmpipe). A line lost, or moved by a single pixel, changes
// whole glyph edges from the plate's black to the text's white.
std::optional<QString> drawingDifference(const QImage &a, const QImage &b)
{
    constexpr int smoothing = 16; // of 255, per channel
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    QPoint where;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) {
            const int difference = std::max({std::abs(qRed(p[column]) - qRed(q[column])),
                                             std::abs(qGreen(p[column]) - qGreen(q[column])),
                                             std::abs(qBlue(p[column]) - qBlue(q[column])),
                                             std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
            if (difference > worst) {
                worst = difference;
                where = QPoint(column, row);
            }
        }
    }
    if (worst <= smoothing)
        return std::nullopt;
    return QStringLiteral("%1 of 255 apart at (%2, %3)").arg(worst).arg(where.x()).arg(where.y());
}
} // namespace

class TestOverlayController : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_settings = 0;

    std::unique_ptr<ShortcutStore> makeStore()
    {
        return std::make_unique<ShortcutStore>(std::make_unique<QSettings>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_settings)), QSettings::IniFormat));
    }

private slots:
    void firstShowBuildsThePanelAtTheTopRight()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        QVERIFY(!overlay.panel());
        overlay.show();
        QQuickView *panel = overlay.panel();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());

        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(panel->geometry(), QRect(area.right() + 1 - 16 - 460, area.top() + 16, 460, 460));
        QCOMPARE(panel->rootObject()->size(), QSizeF(460, 460));
        for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                    Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput,
                                    Qt::X11BypassWindowManagerHint})
            QVERIFY2(panel->flags().testFlag(flag), qPrintable(QString::number(flag, 16)));
        QVERIFY(panel->property("_q_showWithoutActivating").toBool());
        QTRY_COMPARE(panel->opacity(), 0.95);
    }

    // The fades last 0.18 s; completions run once the fade-out is over, or at once when there is
    // nothing to fade.
    void showAndHide()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        int completions = 0;
        const auto count = [&] { ++completions; };

        overlay.hide(count); // no panel yet
        QCOMPARE(completions, 1);

        overlay.show();
        QQuickView *panel = overlay.panel();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->opacity(), 0.0);
        fadeAt(overlay, 90);
        QCOMPARE(panel->opacity(), 0.475);
        fadeAt(overlay, 180);
        QCOMPARE(panel->opacity(), 0.95);

        overlay.hide(count);
        fadeAt(overlay, 90);
        QCOMPARE(panel->opacity(), 0.475);
        QVERIFY(panel->isVisible());
        QCOMPARE(completions, 1);
        fadeAt(overlay, 180);
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->opacity(), 0.0);
        QCOMPARE(completions, 2);

        overlay.hide(count); // already hidden
        QCOMPARE(completions, 3);

        // Shown while fading in: at full strength at once.
        overlay.show();
        fadeAt(overlay, 30);
        overlay.show();
        QCOMPARE(panel->opacity(), 0.95);

        // Shown again while it fades out: it stays, at full strength, and the hide is over.
        overlay.hide(count);
        fadeAt(overlay, 60);
        overlay.show();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->opacity(), 0.95);
        QCOMPARE(completions, 4);
        QCOMPARE(overlay.findChild<QPropertyAnimation *>(QStringLiteral("fade"))->state(),
                 QAbstractAnimation::Stopped);

        // Two hides during one fade-out: both hear of its end.
        overlay.hide(count);
        overlay.hide(count);
        fadeAt(overlay, 180);
        QCOMPARE(completions, 6);
        QVERIFY(!panel->isVisible());
    }

    // Released in the middle of a fade-out: the hide completes, the window and its engine go, and
    // the next show builds a working window again.
    void releasedPanelIsBuiltAgain()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        int completions = 0;
        overlay.releasePanel(); // nothing built yet
        overlay.show();
        QPointer<QQuickView> panel = overlay.panel();
        QPointer<QQmlEngine> engine = panel->engine();
        fadeAt(overlay, 180);
        overlay.hide([&] { ++completions; });
        fadeAt(overlay, 90);

        overlay.releasePanel();
        QCOMPARE(completions, 1);
        QVERIFY(!overlay.panel());
        QVERIFY(!panel);
        QVERIFY(!engine);
        QVERIFY(!overlay.findChild<QPropertyAnimation *>(QStringLiteral("fade")));

        overlay.show();
        QVERIFY(overlay.panel() && overlay.panel()->isVisible());
        fadeAt(overlay, 180);
        QCOMPARE(overlay.panel()->opacity(), 0.95);
        overlay.hide([&] { ++completions; });
        fadeAt(overlay, 180);
        QCOMPARE(completions, 2);
        QVERIFY(!overlay.panel()->isVisible());
    }

    void contentFollowsTheSession_data()
    {
        QTest::addColumn<MenuBarIconMode>("mode");
        QTest::addColumn<QString>("displayedText");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("ellipsis");
        QTest::addColumn<bool>("readyPrompt");
        QTest::addColumn<QString>("answer");

        QTest::newRow("ready") << MenuBarIconMode::ready << "" << "" << "Ready" << false << true << "";
        QTest::newRow("ready after a failure")
            << MenuBarIconMode::ready << "partly typed" << "You’re not signed in." << "Ready" << false << true << "";
        QTest::newRow("loading") << MenuBarIconMode::loading << "" << "" << "Thinking" << true << false << "";
        QTest::newRow("streaming shows the cursor")
            << MenuBarIconMode::streaming << "B. pri" << "" << "Answer" << false << false << "B. pri▌";
        QTest::newRow("answered drops the cursor")
            << MenuBarIconMode::answered << "B. print" << "" << "Answer" << false << false << "B. print";
        QTest::newRow("idle while fading out") << MenuBarIconMode::idle << "" << "" << "Answer" << false << false << "";
    }
    void contentFollowsTheSession()
    {
        QFETCH(MenuBarIconMode, mode);
        QFETCH(QString, displayedText);
        QFETCH(QString, lastError);
        QFETCH(QString, title);
        QFETCH(bool, ellipsis);
        QFETCH(bool, readyPrompt);
        QFETCH(QString, answer);

        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        session.setMode(MenuBarIconMode::answered);
        session.setMode(mode);
        session.setDisplayedText(displayedText);
        session.setLastError(lastError);

        QCOMPARE(item(overlay, "title")->property("text").toString(), title);
        QCOMPARE(item(overlay, "loadingEllipsis")->isVisible(), ellipsis);
        QCOMPARE(item(overlay, "readyPrompt")->isVisible(), readyPrompt);
        QCOMPARE(item(overlay, "answerScroll")->isVisible(), !readyPrompt);
        QCOMPARE(item(overlay, "lastError")->isVisible(), readyPrompt && !lastError.isEmpty());
        if (readyPrompt) {
            QCOMPARE(item(overlay, "instruction")->property("text").toString(),
                     QStringLiteral("Hover over a question,\nthen press Enter to see the answer."));
            QCOMPARE(item(overlay, "lastError")->property("text").toString(), lastError);
        } else {
            QCOMPARE(item(overlay, "answerText")->property("text").toString(), answer);
        }
    }

    // Sizes, weights and colours of the texts: the header, the ready prompt, the answer and the
    // footer with its two key caps.
    void textStyles_data()
    {
        QTest::addColumn<MenuBarIconMode>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QColor>("color");

        const auto white = [](double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); };
        QTest::newRow("header title") << MenuBarIconMode::ready << "title" << 12 << int(QFont::DemiBold) << white(0.7);
        QTest::newRow("instruction") << MenuBarIconMode::ready << "instruction" << 16 << int(QFont::Medium) << white(1);
        QTest::newRow("last error") << MenuBarIconMode::ready << "lastError" << 12 << int(QFont::Normal)
                                    << QColor(0xFF, 0xD6, 0x0A);
        QTest::newRow("answer") << MenuBarIconMode::answered << "answerText" << 16 << int(QFont::Normal) << white(1);
    }
    void textStyles()
    {
        QFETCH(MenuBarIconMode, mode);
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QFETCH(QColor, color);

        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        session.setMode(mode);
        QQuickItem *text = item(overlay, qPrintable(name));
        QVERIFY(text);
        const QFont font = text->property("font").value<QFont>();
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(int(font.weight()), weight);
        QCOMPARE(text->property("color").value<QColor>().rgba(), color.rgba());
    }

    // "↩" Answer · ⌃⌥⌘ Close: 11-point texts in white at 0.6; the key caps set their text in
    // semibold, 2 above and below and 6 left and right of a faint plate with corners of 6.
    void footerLayout()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        QQuickItem *footer = item(overlay, "footer");
        QVERIFY(footer);
        QCOMPARE(footer->property("spacing").toReal(), 5.0);
        const QList<QQuickItem *> parts = footer->childItems();
        QCOMPARE(parts.size(), 5);
        const QStringList texts{QStringLiteral("↩"), QStringLiteral("Answer"), QStringLiteral("·"),
                                QStringLiteral("⌃⌥⌘"), QStringLiteral("Close")};
        for (int index = 0; index < parts.size(); ++index) {
            QQuickItem *part = parts[index];
            const bool isKeyCap = index == 0 || index == 3;
            QQuickItem *label = isKeyCap ? part->childItems().value(0) : part;
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), texts[index]);
            const QFont font = label->property("font").value<QFont>();
            QCOMPARE(font.pixelSize(), 11);
            QCOMPARE(int(font.weight()), int(isKeyCap ? QFont::DemiBold : QFont::Normal));
            QCOMPARE(label->property("color").value<QColor>().rgba(), QColor::fromRgbF(1, 1, 1, 0.6f).rgba());
            if (isKeyCap) {
                QCOMPARE(part->implicitWidth(), label->implicitWidth() + 12);
                QCOMPARE(part->implicitHeight(), label->implicitHeight() + 4);
                QCOMPARE(part->property("radius").toReal(), 6.0);
                QCOMPARE(part->property("color").value<QColor>().rgba(), QColor::fromRgbF(1, 1, 1, 0.15f).rgba());
            }
        }
        QCOMPARE(parts[2]->property("leftPadding").toReal(), 3.0);
        QCOMPARE(parts[2]->property("rightPadding").toReal(), 3.0);
    }

    void longErrorIsCutToThreeLines()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        session.setLastError(QStringLiteral("The answer function said something long. ").repeated(12));
        QQuickItem *error = item(overlay, "lastError");
        QTRY_VERIFY(error->property("truncated").toBool());
        QCOMPARE(error->property("lineCount").toInt(), 3);
    }

    // Reply bodies reach the window (the error names the body; the answer is the model's text):
    // markup in them is shown as the characters it is made of, and names nothing to fetch.
    void outsideTextIsPlainText_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("error") << false;
        QTest::newRow("answer") << true;
    }
    void outsideTextIsPlainText()
    {
        QFETCH(bool, answer);
        TestHttpServer server;
        QVERIFY(server.start());
        server.setHandler([](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->respond(200, QByteArray::fromBase64("R0lGODlhAQABAAAAACw="), {{"Content-Type", "image/gif"}});
        });
        // As markup this is one short green heading; as text it is long enough to wrap.
        const QString hostile =
            QStringLiteral("OpenAI returned HTTP 500: <h1 style=\"color:lime\">Answer: C. lambda</h1>"
                           "<img src=\"%1/pixel.gif\" width=\"1\" height=\"1\">"
                           "<!-- the rest of the body, which markup would hide from view -->")
                .arg(server.baseUrl().toString());

        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        QTRY_VERIFY(overlay.panel()->isExposed());
        QQuickItem *shown = nullptr;
        if (answer) {
            session.setMode(MenuBarIconMode::answered);
            session.setDisplayedText(hostile);
            shown = item(overlay, "answerText");
            // The characters laid out are the characters of the text, tags included.
            QTRY_COMPARE(shown->property("length").toInt(), hostile.size());
        } else {
            session.setLastError(hostile);
            shown = item(overlay, "lastError");
            QTRY_VERIFY(shown->isVisible());
        }
        QCOMPARE(shown->property("text").toString(), hostile);
        QTRY_VERIFY2(shown->property("lineCount").toInt() >= 2, "laid out as markup: one heading line");
        overlay.panel()->grabWindow(); // lays out and draws everything, images included
        QTest::qWait(300);
        QVERIFY(server.requests().isEmpty());

        // No text of the window reads markup, whatever it shows now or later.
        int texts = 0;
        for (QQuickItem *child : overlay.panel()->rootObject()->findChildren<QQuickItem *>()) {
            if (child->inherits("QQuickText") || child->inherits("QQuickTextEdit")) {
                ++texts;
                QVERIFY2(child->property("textFormat").toInt() == 0, // PlainText
                         qPrintable(child->objectName() + ": " + child->property("text").toString()));
            }
        }
        QVERIFY(texts >= 8);
    }

    // The second key cap is the reveal shortcut, and it follows the store.
    void footerShowsTheRevealShortcut()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        QQuickItem *keyCap = item(overlay, "revealKeyCap");
        QCOMPARE(keyCap->property("text").toString(), QStringLiteral("⌃⌥⌘"));
        store->setShortcut(Shortcut{KeyCode::space, ModifierFlag::option | ModifierFlag::command});
        QCOMPARE(keyCap->property("text").toString(), QStringLiteral("⌥⌘Space"));
        store->setToggleShortcut(Shortcut{KeyCode::escape, ModifierFlag::control});
        QCOMPARE(keyCap->property("text").toString(), QStringLiteral("⌥⌘Space"));
    }

    // The answer as the real session types it: at every step the window shows the typed text
    // (with the cursor while streaming), and each typed character only adds to the end of what
    // is shown, never lays out the text again. A new answer, a failure and a dismissal replace
    // it.
    void theAnswerTextFollowsTheTyping()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        std::shared_ptr<TestHttpResponder> held;
        server.setHandler([&held](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            held = r;
        });
        FakeAnswerServices services;
        services.projectURL = server.baseUrl();
        services.install();
        RecordingSystemLog log;
        MockClock clock;
        MenuBarIconState session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        session.setAnswerWindow(&overlay);
        session.open();
        QQuickItem *answer = item(overlay, "answerText");
        QTextDocument *document =
            answer->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        // Each change: where, how many characters it removed and added, and the length after it.
        QList<std::array<int, 4>> changes;
        connect(document, &QTextDocument::contentsChange, this,
                [&changes, document](int at, int removed, int added) {
                    changes.append({at, removed, added, document->characterCount() - 1});
                });
        const auto shown = [answer] { return answer->property("text").toString(); };
        const auto expected = [&session] {
            return session.displayedText() + (session.mode() == MenuBarIconMode::streaming ? "▌" : "");
        };
        const auto settle = [] {
            for (int turn = 0; turn < 10; ++turn)
                QCoreApplication::processEvents();
        };
        const auto type = [&](int characters) {
            for (int i = 0; i < characters; ++i) {
                clock.advance(10ms);
                settle();
                QCOMPARE(shown(), expected());
            }
        };
        const auto data = [](const QString &content) {
            return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content.toUtf8() + "\"}}]}\n";
        };

        session.run(OpenAIClient::CaptureTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        const QString first = QStringLiteral("The first answer, typed a character at a time: é 👍🏽.");
        held->write(data(first));
        QTRY_COMPARE_WITH_TIMEOUT(session.mode(), MenuBarIconMode::streaming, 10000);
        settle(); // the first character, at once
        changes.clear();
        type(20);
        QCOMPARE(shown(), session.displayedText() + "▌");
        QVERIFY(session.displayedText().size() >= 20);
        QCOMPARE(changes.size(), 20);
        for (const auto &[at, removed, added, length] : std::as_const(changes)) {
            QCOMPARE(removed, 0);
            QCOMPARE(at + added, length - 1); // just before the cursor
        }
        if (QTest::currentTestFailed())
            return;

        // A new answer starts from nothing.
        held.reset();
        session.run(OpenAIClient::CaptureTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        QCOMPARE(session.mode(), MenuBarIconMode::loading);
        QCOMPARE(shown(), QString());
        held->write(data("B. print"));
        QTRY_COMPARE_WITH_TIMEOUT(session.mode(), MenuBarIconMode::streaming, 10000);
        settle(); // the first character, at once
        type(3);
        QCOMPARE(shown(), QStringLiteral("B. p▌"));
        saveRenderedWindow(*overlay.panel(), QStringLiteral("answer-window-typing.png"));

        // A failure: the window shows its ready view, and the text received is typed on without
        // the cursor.
        held->cut();
        QTRY_COMPARE_WITH_TIMEOUT(session.mode(), MenuBarIconMode::ready, 10000);
        QVERIFY(session.lastError());
        QCOMPARE(shown(), session.displayedText());
        type(6);
        QCOMPARE(shown(), QStringLiteral("B. print"));
        saveRenderedWindow(*overlay.panel(), QStringLiteral("answer-window-failed.png"));

        // Dismissed, then opened again: nothing of the old answer is left.
        session.dismiss();
        QCOMPARE(shown(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(session.mode(), MenuBarIconMode::idle, 10000);
        session.open();
        held.reset();
        session.run(OpenAIClient::CaptureTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        held->write(data("C") + "data: [DONE]\n");
        held->finish();
        QTRY_COMPARE_WITH_TIMEOUT(session.mode(), MenuBarIconMode::streaming, 10000);
        settle();
        type(4);
        QCOMPARE(session.mode(), MenuBarIconMode::answered);
        QCOMPARE(shown(), QStringLiteral("C"));
        // Nothing of the earlier answers is kept behind what is shown.
        QCOMPARE(document->availableUndoSteps(), 0);
    }

    // Typed a character at a time, a long answer is drawn as the same text shown at once, at its
    // start and at its end: the paragraphs cut where they wrap (so that typing stays cheap) look
    // the same as whole ones, in either direction of writing, on either renderer.
    void aLongAnswerTypedIsDrawnAsTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QString words;
        for (int i = 0; words.size() < 2600; ++i)
            words += QStringLiteral("word%1 %2, ").arg(i).arg(QString(i % 9 + 1, QLatin1Char('x')));
        QTest::newRow("one long paragraph") << words;
        QTest::newRow("paragraphs") << words.left(900) + "\n\n" + words.mid(900, 1300) + "\n" +
                                           words.mid(2200);
        QTest::newRow("one long word") << QString(1500, QLatin1Char('w'));
        QString mixed;
        for (int i = 0; mixed.size() < 2600; ++i)
            mixed += QStringLiteral("word%1 שלום עולם %2 ").arg(i).arg(QString(i % 7 + 1, QLatin1Char('x')));
        QTest::newRow("right-to-left words in a left-to-right paragraph") << mixed;
        QString hebrew;
        for (int i = 0; hebrew.size() < 2600; ++i)
            hebrew +=
                QStringLiteral("שלום עולם %1 ").arg(i) + (i % 5 == 0 ? QStringLiteral("word ") : QString());
        QTest::newRow("a right-to-left answer") << hebrew;
    }
    void aLongAnswerTypedIsDrawnAsTheWholeText()
    {
        QFETCH(QString, text);
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        QTRY_VERIFY(overlay.panel()->isExposed());
        QQuickItem *scroll = item(overlay, "answerScroll");
        // At the end once the scroll has come to rest, then at the start.
        const auto draw = [&](QList<QImage> &images) {
            QTRY_COMPARE(scroll->property("contentY").toReal(),
                         scroll->property("contentHeight").toReal() - scroll->height());
            QTest::qWait(150);
            images.append(overlay.panel()->grabWindow());
            scroll->setProperty("contentY", 0);
            images.append(overlay.panel()->grabWindow());
        };
        session.setMode(MenuBarIconMode::answered);

        QList<QImage> whole;
        session.setDisplayedText(text);
        draw(whole);
        session.setDisplayedText(QString());
        for (qsizetype i = 0; i < text.size(); ++i) {
            session.appendDisplayedText(text.mid(i, 1));
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        QList<QImage> typed;
        draw(typed);
        saveRenderedWindow(*overlay.panel(),
                           QStringLiteral("answer-window-long-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
        QCOMPARE(typed.size(), 2);
        QCOMPARE(whole.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const std::optional<QString> difference = drawingDifference(typed[i], whole[i]);
            QVERIFY2(!difference, qPrintable(QStringLiteral("%1: %2").arg(i ? "start" : "end", difference.value_or(QString()))));
        }
        // The comparison sees the lines moved by one pixel.
        scroll->setProperty("contentY", 1);
        QVERIFY(drawingDifference(overlay.panel()->grabWindow(), whole[1]));
    }

    // A growing answer keeps its end in view.
    void answerScrollsToItsEnd()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        session.setMode(MenuBarIconMode::streaming);
        QQuickItem *scroll = item(overlay, "answerScroll");
        QString text;
        for (int line = 1; line <= 40; ++line) {
            text += QStringLiteral("Line %1 of a long answer.\n").arg(line);
            session.setDisplayedText(text);
        }
        QTRY_VERIFY(scroll->property("contentHeight").toReal() > scroll->height());
        QTRY_COMPARE(scroll->property("contentY").toReal(),
                     scroll->property("contentHeight").toReal() - scroll->height());
    }

    void drawsARoundedDarkPlate()
    {
        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        QTRY_VERIFY(overlay.panel()->isExposed());
        const QImage image = overlay.panel()->grabWindow();
        QCOMPARE(image.size(), QSize(460, 460) * overlay.panel()->devicePixelRatio());
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);          // outside the rounded corner
        const QColor inside = image.pixelColor(230, 120);    // inside, away from any text
        QVERIFY2(qAbs(inside.alpha() - 204) <= 2 && inside.red() == 0, qPrintable(inside.name(QColor::HexArgb)));
    }

    // A plain X server has no compositing manager: the window is cut to its rounded plate, so
    // that what lies beneath shows at the corners instead of opaque black. Once a compositing
    // manager runs, the next show takes the cut away.
    void withoutACompositorTheWindowIsCutToItsPlate()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect place(area.right() + 1 - 16 - 460, area.top() + 16, 460, 460);
        WhiteWindow beneath;
        beneath.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        beneath.setGeometry(place);
        beneath.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beneath));

        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        QQuickView *panel = overlay.panel();
        QTRY_VERIFY(panel->isExposed());
        QTRY_COMPARE(panel->opacity(), 0.95);
        QCOMPARE(panel->geometry(), place);

        const QRegion mask = panel->mask();
        for (const QPoint corner : {QPoint(0, 0), QPoint(459, 0), QPoint(0, 459), QPoint(459, 459), QPoint(3, 3),
                                    QPoint(456, 456)})
            QVERIFY2(!mask.contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
        for (const QPoint inside : {QPoint(230, 230), QPoint(230, 0), QPoint(0, 230), QPoint(459, 230),
                                    QPoint(230, 459), QPoint(20, 20), QPoint(6, 6), QPoint(453, 453)})
            QVERIFY2(mask.contains(inside), qPrintable(QStringLiteral("%1,%2").arg(inside.x()).arg(inside.y())));

        // What the screen shows: the white window at the corners, the dark plate inside.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = QGuiApplication::primaryScreen()->grabWindow(0, place.x(), place.y(), 460, 460).toImage(),
             shot.pixelColor(230, 120).lightness() < 60 && shot.pixelColor(1, 1) == QColor(Qt::white)),
            10000);
        QCOMPARE(shot.pixelColor(458, 458), QColor(Qt::white));
        QVERIFY(shot.pixelColor(230, 440).lightness() < 60);

        // A compositing manager takes the screen's selection: the next show is not cut.
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11 && x11->connection());
        xcb_connection_t *connection = x11->connection();
        const QByteArray name = "_NET_WM_CM_S0"; // this display has one X screen
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
        QVERIFY(atom);
        const xcb_atom_t selection = atom->atom;
        free(atom);
        xcb_set_selection_owner(connection, xcb_window_t(beneath.winId()), selection, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)); // a round trip
        overlay.hide({});
        QTRY_VERIFY(!panel->isVisible());
        overlay.show();
        QVERIFY(panel->mask().isEmpty());
        xcb_set_selection_owner(connection, XCB_NONE, selection, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // Needs a real X server: clicks go through to the window beneath, and the window in front
    // keeps the keyboard focus.
    void neverTakesFocusNorTheMouse()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        ClickWindow beneath;
        beneath.setGeometry(QRect(area.right() + 1 - 16 - 460, area.top() + 16, 460, 460));
        beneath.show();
        beneath.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&beneath));

        FakeAnswerSession session;
        auto store = makeStore();
        OverlayController overlay(&session, store.get());
        overlay.show();
        QTRY_VERIFY(overlay.panel()->isExposed());
        QTRY_COMPARE(overlay.panel()->opacity(), 0.95);

        const QPoint centre = beneath.geometry().center();
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(centre.x()),
                                                      QString::number(centre.y()), "click", "1"});
        QTRY_COMPARE(beneath.presses, 1);
        QVERIFY(beneath.isActive());
        QCOMPARE(QGuiApplication::focusWindow(), &beneath);
    }
};

QUORVEL_TEST_MAIN(TestOverlayController)
#include "tst_overlaycontroller.moc"
