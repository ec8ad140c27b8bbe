// The answer session: open and dismiss of the window, the answer task with its outcomes, the
// typing pace (on a mock clock) and cancellation that leaves no trace.
#include "engine/AnswerWindowPresenter.h"
#include "engine/MenuBarIconState.h"

#include "common/MockClock.h"
#include "common/RecordingSystemLog.h"
#include "common/TestHttpServer.h"
#include "engine/FakeAnswerServices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using Mode = MenuBarIconMode;
// Lets MenuBarIconMode travel in a QVariant, which the mode column of sessionSteps_data and the
// value<MenuBarIconMode>() read of the mode property both need.
Q_DECLARE_METATYPE(MenuBarIconMode)

namespace {

// Records what the session asks of the window; the test ends each fade-out when it likes.
class FakeAnswerWindow final : public AnswerWindowPresenter
{
public:
    // Counts show() calls; a run shows the window again, so one open and one run that gets far
    // enough give 2.
    int shows = 0;
    int hides = 0;
    // Completions of hide() calls not yet ended, oldest first; the session learns that a fade-out
    // is over only when the test calls endFadeOut.
    QList<std::function<void()>> fadingOut;

    void show() override { ++shows; }
    // Keeps the completion instead of calling it, so a test can check the session between
    // dismiss() and the end of the fade-out, where the mode must stay as it was.
    void hide(std::function<void()> completion) override
    {
        ++hides;
        fadingOut.append(std::move(completion));
    }
    // Ends the oldest pending fade-out first, so with two dismissals the first endFadeOut runs the
    // first completion, which must not make the session idle.
    void endFadeOut()
    {
        // With nothing pending this records a failure and returns before calling anything.
        QVERIFY(!fadingOut.isEmpty());
        const auto completion = fadingOut.takeFirst();
        completion();
    }
};

// Builds one event-stream line whose JSON puts the text at choices[0].delta.content, compact and
// ended by a single newline, so several chunks can be written back to back and each is a line of
// its own.
QByteArray chunk(const QString &content)
{
    const QJsonObject choice{{"index", 0}, {"delta", QJsonObject{{"content", content}}}};
    return "data: " +
           QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact) + "\n";
}

// Pointer 30% from the left and 60% from the top; these are the numbers the capture log line shows
// as x=30.0% and y=60.0%.
OpenAIClient::CaptureTarget questionTarget()
{
    OpenAIClient::CaptureTarget target;
    target.xFraction = 0.3;
    target.yFractionFromTop = 0.6;
    return target;
}

// Same pointer, marked as the sample question, so the session answers with "B. print" without any
// request to the server.
OpenAIClient::CaptureTarget sampleTarget()
{
    OpenAIClient::CaptureTarget target = questionTarget();
    target.isSampleQuestion = true;
    return target;
}

// Error texts the session must report word for word through lastError and the failure log lines.
const QString noAnswerText = QStringLiteral("OpenAI did not return a valid answer.");
const QString captureFailedText =
    QStringLiteral("Screen capture failed (check Screen Recording permission).");
const QString notSignedInText = QStringLiteral("Sign in to Quorvel in Settings → Account.");

} // namespace

// Every test gets a fresh server, services, log, clock, window and session from init(), and
// cleanup() tears them down in a set order.
class TestMenuBarIconState : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> server;
    std::unique_ptr<FakeAnswerServices> services;
    std::unique_ptr<RecordingSystemLog> log;
    std::unique_ptr<MockClock> clock;
    std::unique_ptr<FakeAnswerWindow> window;
    std::unique_ptr<MenuBarIconState> state;
    // Responder of the request that holdStream keeps open; it is set only once the request reaches
    // the server, so tests poll it to know the request has gone out.
    std::shared_ptr<TestHttpResponder> held;
    QList<Mode> modes; // every mode the state announced

    // Lets every task that is ready to go on run (queued resumptions), without moving the clock.
    static void settle()
    {
        // A fixed ten rounds of event processing; queued hops that chain further than that would
        // not all run in one call.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // Moves the mock clock in steps of 10 ms, letting the tasks run after each step.
    void tick(int milliseconds)
    {
        // Rounds up to whole 10 ms steps: tick(25) advances the clock by 30 ms in three steps,
        // letting the tasks run after each.
        for (int passed = 0; passed < milliseconds; passed += 10) {
            clock->advance(10ms);
            settle();
        }
    }

    void holdStream()
    {
        // Starts a 200 event-stream response and neither writes nor finishes it, so the test
        // decides what arrives and when.
        server->setHandler([this](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            held = r;
        });
    }
    void serveStream(const QByteArray &body)
    {
        // The body is captured by value and sent in full and finished at once, so the answer
        // arrives as soon as the request does.
        server->setHandler([body](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            r->write(body);
            r->finish();
        });
    }

    // Drops the first space-separated word of each log line, so "Name [info] Done." is compared as
    // "[info] Done.".
    QStringList messages() const
    {
        QStringList out;
        for (const QString &line : log->lines)
            out << line.section(QLatin1Char(' '), 1); // drop "Quorvel"
        return out;
    }

private slots:
    void init()
    {
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->start());
        services = std::make_unique<FakeAnswerServices>();
        // The services must point at the test server and be installed before the session is made,
        // so every answer request goes to the local server.
        services->projectURL = server->baseUrl();
        services->install();
        log = std::make_unique<RecordingSystemLog>();
        clock = std::make_unique<MockClock>();
        window = std::make_unique<FakeAnswerWindow>();
        state = std::make_unique<MenuBarIconState>();
        state->setAnswerWindow(window.get());
        modes.clear();
        // Records the mode after each change; the list starts with the first change, not with the
        // initial idle mode.
        connect(state.get(), &MenuBarIconState::modeChanged, this, [this] { modes.append(state->mode()); });
        held.reset();
    }
    void cleanup()
    {
        // The session goes first, then the clock jumps an hour three times so every task sleeping
        // on it wakes, finds the session gone and ends before the clock, window and services it
        // might touch are destroyed.
        state.reset();
        // Let the tasks of the destroyed session find it gone and end.
        for (int i = 0; i < 3; ++i) {
            clock->advance(1h);
            settle();
        }
        held.reset();
        window.reset();
        clock.reset();
        log.reset();
        services.reset();
        server.reset();
    }

    // Uses the process-wide instance, not the per-test session, and also reads the mode through
    // the property system.
    void sharedIsOneInstanceStartingIdle()
    {
        MenuBarIconState &shared = MenuBarIconState::shared();
        QCOMPARE(&shared, &MenuBarIconState::shared());
        QCOMPARE(shared.mode(), Mode::idle);
        QVERIFY(!shared.lastError());
        QCOMPARE(shared.property("mode").value<MenuBarIconMode>(), Mode::idle);
    }

    void theSampleAnswerIsTypedOneCharacterEvery10ms()
    {
        state->open();
        QCOMPARE(state->mode(), Mode::ready);
        QCOMPARE(window->shows, 1);

        state->run(sampleTarget());
        // Nothing changes inside run(); the task starts only once events are processed.
        QCOMPARE(state->mode(), Mode::ready); // the task starts after the caller returns
        settle();
        QCOMPARE(modes, (QList<Mode>{Mode::ready, Mode::loading, Mode::streaming}));
        QCOMPARE(window->shows, 2);
        // The whole sample answer is pending and the stream already counts as finished before any
        // of it is typed.
        QCOMPARE(state->pendingText(), QStringLiteral("B. print"));
        QVERIFY(state->streamFinished());

        // The first character is typed at once, then one per 10 ms tick, so eight characters need
        // seven ticks and give eight snapshots.
        QStringList typed{state->displayedText()};
        for (int step = 0; step < 7; ++step) {
            tick(10);
            typed << state->displayedText();
        }
        QCOMPARE(typed, (QStringList{"B", "B.", "B. ", "B. p", "B. pr", "B. pri", "B. prin", "B. print"}));
        QCOMPARE(state->mode(), Mode::streaming);
        // Typing ended at the last tick, but the task that waits for it checks only every 30 ms,
        // so answered comes one poll later.
        tick(30); // the wait for the typing polls every 30 ms
        QCOMPARE(state->mode(), Mode::answered);
        QCOMPARE(modes.last(), Mode::answered);
        QVERIFY(!state->lastError());
        // The clock had moved 100 ms by now, yet the entry reads 0.00s, so the time logged does
        // not include the typing.
        QCOMPARE(
            messages(),
            (QStringList{"[info] Check mode — capture + streaming answer.",
                         "[info] Capturing display 1; saved pointer target: x=30.0% from the left, y=60.0% "
                         "from the top…",
                         "[info] Full-display capture ready: 2.9 KB.",
                         "[info] Pointer is on the sample question — answering locally, no search used.",
                         "[success] Answer received (in 0.00s)."}));
    }

    void aSlowStreamIsLoadingUntilItsFirstText()
    {
        holdStream();
        state->open();
        state->run(questionTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        QCOMPARE(state->mode(), Mode::loading);
        // Two seconds of mock time with no text leave the session loading and nothing typed.
        tick(2000);
        QCOMPARE(state->mode(), Mode::loading);
        QVERIFY(state->displayedText().isEmpty());

        held->write(chunk(QString(100, QLatin1Char('x'))));
        QTRY_COMPARE_WITH_TIMEOUT(state->mode(), Mode::streaming, 10000);
        settle();
        // The first of the 100 characters is typed as soon as the text arrives.
        QCOMPARE(state->displayedText().size(), 1);
        tick(500);
        // 500 ms at one character per 10 ms adds 50, so 1 + 50 = 51.
        QCOMPARE(state->displayedText().size(), 51);
        tick(490);
        // 490 ms more adds 49: 51 + 49 = 100, the whole text.
        QCOMPARE(state->displayedText(), QString(100, QLatin1Char('x')));
        tick(100);
        // Everything is typed, but without the end of the stream the answer is not complete.
        QCOMPARE(state->mode(), Mode::streaming); // all typed, but the stream goes on

        held->write("data: [DONE]\n");
        held->finish();
        QTRY_VERIFY_WITH_TIMEOUT(state->streamFinished(), 10000);
        tick(30);
        QCOMPARE(state->mode(), Mode::answered);
        // The logged time is the mock time that passed: 2000 + 500 + 490 + 100 ms = 3.09s; the 30
        // ms after the stream's end is not counted.
        QCOMPARE(messages().last(), QStringLiteral("[success] Answer received (in 3.09s)."));
    }

    void aCombiningAccentIsTypedAsOneCharacter()
    {
        holdStream();
        // No open() first: run alone must start an answer.
        state->run(questionTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        held->write(chunk("e\u0301a"));
        QTRY_COMPARE_WITH_TIMEOUT(state->pendingText(), QStringLiteral("e\u0301a"), 10000);
        settle();
        // The first step types the letter with its accent, two UTF-16 units at once.
        QCOMPARE(state->displayedText(), QStringLiteral("e\u0301"));
        tick(10);
        QCOMPARE(state->displayedText(), QStringLiteral("e\u0301a"));

        // An accent that arrives after its letter was typed is typed too.
        tick(30);
        // This accent belongs to the "a" already typed; it is pending and must still reach the
        // displayed text along with the "!".
        held->write(chunk("\u0301!"));
        QTRY_COMPARE_WITH_TIMEOUT(state->pendingText(), QStringLiteral("e\u0301a\u0301!"), 10000);
        tick(30);
        QCOMPARE(state->displayedText(), QStringLiteral("e\u0301a\u0301!"));
    }

    // One fragment may hold a letter under hundreds of thousands of combining marks: it is
    // kept to a character of bounded length (its first marks), so neither the typing nor the
    // window's text shaping stalls on it, also when more marks follow in later fragments.
    void aLetterUnderEndlessMarksIsKeptShort()
    {
        holdStream();
        state->run(questionTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        const QString acute = QStringLiteral("\u0301");
        held->write(chunk("x" + QStringLiteral("a") + acute.repeated(200000)));
        // The letter and its marks are cut to Graphemes::maxCharacterUnits units in all: one
        // letter and that many minus one accents, with the "x" before them untouched.
        const QString capped = "x" + QStringLiteral("a") + acute.repeated(Graphemes::maxCharacterUnits - 1);
        QTRY_COMPARE_WITH_TIMEOUT(state->pendingText(), capped, 10000);
        // The 1000 further accents would lengthen the capped character, so they are dropped while
        // the "b" after them is kept.
        held->write(chunk(acute.repeated(1000) + "b"));
        QTRY_COMPARE_WITH_TIMEOUT(state->pendingText(), capped + "b", 10000);
        tick(100);
        QCOMPARE(state->displayedText(), capped + "b");
        // All typed, but the stream was never ended, so the mode stays streaming.
        QCOMPARE(state->mode(), Mode::streaming);
    }

    void dismissWhileAnsweringDropsTheOutcome_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("during the capture") << "capture";
        QTest::newRow("waiting for the session") << "session";
        QTest::newRow("waiting for the response") << "response";
        QTest::newRow("while text streams") << "streaming";
    }
    void dismissWhileAnsweringDropsTheOutcome()
    {
        QFETCH(QString, stage);
        if (stage == QLatin1String("session")) {
            // Without the dismissal this answer would fail as not signed in.
            services->sessionDelay = 500ms;
            services->signedIn = false;
        }
        if (stage == QLatin1String("capture")) {
            // Without the dismissal this capture would fail.
            services->captureDelay = 500ms;
            services->captureFails = true;
        }
        holdStream();
        state->open();
        state->run(questionTarget());
        settle();
        // Only the capture row can check the loading mode here; the others just wait until the
        // stage they test is reached.
        if (stage == QLatin1String("capture")) {
            // The window shows the loading mode while the capture runs.
            QCOMPARE(services->captureCount, 1);
            QCOMPARE(state->mode(), Mode::loading);
            // The cancellation handed to the capture is still live before the dismissal.
            QVERIFY(!services->captureCancel->isCancelled());
        } else if (stage == QLatin1String("session")) {
            QCOMPARE(services->sessionRequests, 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        }
        if (stage == QLatin1String("streaming")) {
            held->write(chunk("Partial answer"));
            QTRY_COMPARE_WITH_TIMEOUT(state->mode(), Mode::streaming, 10000);
            tick(30);
        }
        // Snapshot of the mode and the log size, which the dismissal must not change.
        const Mode before = state->mode();
        const int logged = log->lines.size();

        state->dismiss();
        QCOMPARE(window->hides, 1);
        QCOMPARE(state->mode(), before); // until the fade-out ends
        // Both texts and the finished flag are cleared at once, before the fade-out ends.
        QVERIFY(state->pendingText().isEmpty());
        QVERIFY(state->displayedText().isEmpty());
        QVERIFY(!state->streamFinished());

        if (stage == QLatin1String("capture")) {
            QVERIFY(services->captureCancel->isCancelled()); // the capture is told to stop
            tick(500);
            // Once the capture is stopped, no session is asked for and no request reaches the
            // server, even after its delay has passed.
            QCOMPARE(services->sessionRequests, 0);
            QVERIFY(server->requests().isEmpty());
        } else if (stage == QLatin1String("session")) {
            tick(500);
            QVERIFY(server->requests().isEmpty());
        } else {
            // For the response and streaming rows the server sees its connection closed by the
            // client.
            QTRY_VERIFY_WITH_TIMEOUT(!held->isOpen(), 10000); // the request was aborted
        }
        tick(100);
        // A dismissed answer logs nothing: neither a failure nor a success.
        QCOMPARE(log->lines.size(), logged);
        QVERIFY(!state->lastError());
        QCOMPARE(state->mode(), before);
        QVERIFY(state->displayedText().isEmpty());

        window->endFadeOut();
        // Only the end of the fade-out makes the session idle.
        QCOMPARE(state->mode(), Mode::idle);
    }

    // A stream far faster than the typing that never ends: once plenty waits to be typed, the
    // answer is read only as fast as it is typed, so what is kept stays bounded however long it
    // runs; the reply's time-out does not take that wait for the server's silence; and dismissing
    // still ends it at once.
    void anEndlessFastStreamIsReadNoFasterThanItIsTyped()
    {
        // One piece is 200 chunks of ten digits, 2000 characters; the generator hands out the same
        // piece each time the server asks for more, so the stream never ends.
        const QByteArray piece = chunk(QStringLiteral("0123456789")).repeated(200);
        std::shared_ptr<TestHttpResponder> stream;
        server->setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, {{"Content-Type", "text/event-stream"}});
            r->stream([piece] { return piece; });
            stream = r;
        });
        // A time-out of 0.3 s, so the 1.5 s wait below would trip it if the session's own holding
        // back were taken for silence from the server.
        AnswerServices::current().answerTimeoutSeconds = 0.3;
        state->open();
        state->run(questionTarget());
        QTRY_COMPARE_WITH_TIMEOUT(state->mode(), Mode::streaming, 10000);
        // Characters received but not yet typed.
        const auto waiting = [this] { return state->pendingText().size() - state->displayedText().size(); };

        // The mock clock stands still, and so does the typing: the server could send without end.
        QTRY_VERIFY_WITH_TIMEOUT(waiting() >= MenuBarIconState::typingBacklogLimit, 10000);
        QTest::qWait(1500); // five times the time-out, with the server held back all along
        // Up to one chunk's ten characters may land after the limit is reached; more would mean
        // reading went on.
        QVERIFY2(waiting() < MenuBarIconState::typingBacklogLimit + 10, qPrintable(QString::number(waiting())));
        QCOMPARE(state->mode(), Mode::streaming);
        QVERIFY(!state->lastError());
        QVERIFY(stream->isOpen());

        // Typing makes room, and exactly as much more is read.
        const qsizetype before = state->pendingText().size();
        // 1000 ms types 100 characters, so about 100 more may be read.
        tick(1000);
        QTRY_VERIFY_WITH_TIMEOUT(state->pendingText().size() >= before + 100, 10000);
        QTest::qWait(200);
        QVERIFY2(waiting() < MenuBarIconState::typingBacklogLimit + 10, qPrintable(QString::number(waiting())));
        // At most one chunk past the room the typing made: 100 + 10.
        QVERIFY(state->pendingText().size() <= before + 110);

        state->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!stream->isOpen(), 2000);
        QVERIFY(state->pendingText().isEmpty());
    }

    void aFailureAfterSomeTextKeepsTypingIt()
    {
        holdStream();
        state->open();
        state->run(questionTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        held->write(chunk("Hello"));
        QTRY_COMPARE_WITH_TIMEOUT(state->pendingText(), QStringLiteral("Hello"), 10000);
        // One character on arrival and one after 10 ms: "He" is shown.
        tick(10);
        // Drops the connection abruptly, without ending the stream.
        held->cut();
        QTRY_VERIFY_WITH_TIMEOUT(state->lastError(), 10000);
        // The failure is reported at once with mode ready and the stream finished, while the
        // received text is still being typed.
        QCOMPARE(state->mode(), Mode::ready);
        QVERIFY(state->streamFinished());
        QVERIFY(state->displayedText().size() < 5);
        QCOMPARE(*state->lastError(), QStringLiteral("The network connection was lost."));
        // The only mock time that passed was the 10 ms tick, shown as 0.01s.
        QCOMPARE(messages().last(),
                 QStringLiteral("[error] Failed: The network connection was lost. (in 0.01s)."));

        // Three characters remain, 30 ms of typing; 90 ms leaves room to spare.
        tick(90);
        QCOMPARE(state->displayedText(), QStringLiteral("Hello"));
        QCOMPARE(state->mode(), Mode::ready);
        // No task waits on the clock any more, so typing stopped once the text was out.
        QCOMPARE(clock->sleeperCount(), 0); // the typing task ended
    }

    void outcomesWithoutAnAnswer_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<int>("requests");
        // A stream with only a comment line and the end marker gives no answer text: a warning,
        // not an error, after one request.
        QTest::newRow("empty stream") << "empty" << noAnswerText << "[warning] No answer text returned." << 1;
        QTest::newRow("not signed in")
            << "signedOut" << notSignedInText
            << QStringLiteral("[error] Failed: %1 (in 0.00s).").arg(notSignedInText) << 0;
        QTest::newRow("capture failed")
            << "captureFails" << captureFailedText
            << QStringLiteral("[error] Failed: %1 (in 0.00s).").arg(captureFailedText) << 0;
        // A 402 status stands for the quota being used up and is reported with its own text.
        QTest::newRow("quota") << "402"
                               << "No searches left. Choose or upgrade a plan in Settings → Subscription."
                               << "[error] Failed: No searches left. Choose or upgrade a plan in Settings → "
                                  "Subscription. (in 0.00s)."
                               << 1;
    }
    void outcomesWithoutAnAnswer()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        QFETCH(QString, lastLine);
        QFETCH(int, requests);
        // A comment line, a blank line and the end marker, with no text in between.
        serveStream(": ping\n\ndata: [DONE]\n");
        if (setup == QLatin1String("signedOut"))
            services->signedIn = false;
        if (setup == QLatin1String("captureFails"))
            services->captureFails = true;
        if (setup == QLatin1String("402")) {
            server->setHandler([](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
                r->respond(402, R"({"error":"payment_required"})");
            });
        }
        state->open();
        state->run(questionTarget());
        QTRY_VERIFY_WITH_TIMEOUT(state->lastError(), 10000);
        QCOMPARE(*state->lastError(), error);
        QCOMPARE(state->property("lastError").toString(), error);
        QCOMPARE(state->mode(), Mode::ready);
        // No text ever arrives, so the mode goes ready, loading and back to ready without
        // streaming.
        QCOMPARE(modes, (QList<Mode>{Mode::ready, Mode::loading, Mode::ready}));
        QCOMPARE(messages().last(), lastLine);
        // The capture runs in every row, also when signed out, so the sign-in check comes after
        // it.
        QCOMPARE(services->captureCount, 1);
        QCOMPARE(server->requests().size(), requests);
        // Nothing later changes the outcome.
        tick(60);
        QCOMPARE(state->mode(), Mode::ready);
    }

    // Each row is a sequence of steps; the columns are where the session ends up.
    //   open, dismiss, run (the sample question), fail (a run whose capture fails),
    //   faded (the oldest fade-out ends), wait (the tasks run for 200 ms)
    void sessionSteps_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<MenuBarIconMode>("mode");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("displayed");
        QTest::addColumn<int>("shows");

        QTest::newRow("open") << "open" << Mode::ready << ""
                              << "" << 1;
        QTest::newRow("open twice") << "open open" << Mode::ready << ""
                                    << "" << 2;
        // Dismissal alone keeps the mode until the fade-out ends.
        QTest::newRow("dismiss waits for the fade-out") << "open dismiss" << Mode::ready << ""
                                                        << "" << 1;
        QTest::newRow("idle once faded") << "open dismiss faded" << Mode::idle << ""
                                         << "" << 1;
        QTest::newRow("answered") << "open run wait" << Mode::answered << ""
                                  << "B. print" << 2;
        QTest::newRow("dismissed answer") << "open run wait dismiss faded" << Mode::idle << ""
                                          << "" << 2;
        QTest::newRow("failure") << "open fail wait" << Mode::ready << captureFailedText << "" << 2;
        QTest::newRow("the error survives dismissal")
            << "open fail wait dismiss faded" << Mode::idle << captureFailedText << "" << 2;
        // Opening clears the error; the window is shown a third time: two opens and the failed
        // run.
        QTest::newRow("open clears the error") << "open fail wait dismiss faded open" << Mode::ready << ""
                                               << "" << 3;
        // The new run clears the error at once, but without a wait its task has not run, so the
        // mode is still ready.
        QTest::newRow("a new answer clears the error") << "open fail wait run" << Mode::ready << ""
                                                       << "" << 2;
        // The second open cancels the answer before its task shows the window, so only the two
        // opens count.
        QTest::newRow("open during an answer cancels it") << "open run open wait" << Mode::ready << ""
                                                          << "" << 2;
        // The dismissal cancels the answer before its task shows the window, leaving the single
        // show of the open.
        QTest::newRow("dismiss before the answer starts") << "open run dismiss wait faded" << Mode::idle << ""
                                                          << "" << 1;
        // The first run is cancelled before its task reads the capture flag, so only the second
        // run shows the window and answers.
        QTest::newRow("a second answer replaces the first") << "open fail run wait" << Mode::answered << ""
                                                            << "B. print" << 2;
        // Enter still counts while the window fades out; the answer it starts is not cut short
        // by the end of that fade-out.
        QTest::newRow("Return during the fade-out") << "open dismiss run wait faded" << Mode::answered << ""
                                                    << "B. print" << 2;
        QTest::newRow("Return during the fade-out, then its end before the answer")
            << "open dismiss run faded wait" << Mode::answered << ""
            << "B. print" << 2;
        // The first fade-out's completion belongs to a dismissal already overtaken by the second
        // one.
        QTest::newRow("dismiss twice: only the last fade-out makes idle")
            << "open dismiss dismiss faded" << Mode::ready << ""
            << "" << 1;
        QTest::newRow("dismiss twice, both faded") << "open dismiss dismiss faded faded" << Mode::idle << ""
                                                   << "" << 1;
    }
    void sessionSteps()
    {
        QFETCH(QString, steps);
        QFETCH(MenuBarIconMode, mode);
        QFETCH(QString, error);
        QFETCH(QString, displayed);
        QFETCH(int, shows);
        // Steps are split on single spaces; an unknown word fails the test.
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            if (step == QLatin1String("open")) {
                state->open();
            } else if (step == QLatin1String("dismiss")) {
                state->dismiss();
            } else if (step == QLatin1String("run") || step == QLatin1String("fail")) {
                // The capture fails or not when the answer's task gets to it.
                services->captureFails = step == QLatin1String("fail");
                state->run(sampleTarget());
            } else if (step == QLatin1String("faded"))
                window->endFadeOut();
            else if (step == QLatin1String("wait"))
                tick(200);
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        QCOMPARE(state->mode(), mode);
        // lastErrorText is empty when there is no error.
        QCOMPARE(state->lastErrorText(), error);
        QCOMPARE(state->displayedText(), displayed);
        QCOMPARE(window->shows, shows);
    }

    // With no window there is no fade-out to wait for, so the mode turns idle inside dismiss().
    void withoutAWindowDismissIsIdleAtOnce()
    {
        state->setAnswerWindow(nullptr);
        state->open();
        state->dismiss();
        QCOMPARE(state->mode(), Mode::idle);
    }

    void aNewAnswerDuringStreamingStartsOver()
    {
        holdStream();
        state->open();
        state->run(questionTarget());
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        held->write(chunk("Old answer text"));
        QTRY_COMPARE_WITH_TIMEOUT(state->mode(), Mode::streaming, 10000);
        tick(30);
        QVERIFY(!state->displayedText().isEmpty());

        state->run(sampleTarget());
        // Starting over clears both texts before the new task runs.
        QVERIFY(state->pendingText().isEmpty());
        QVERIFY(state->displayedText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!held->isOpen(), 10000); // the old request is aborted
        // Text sent after the abort must not show up in the new answer.
        held->write(chunk(" more old text"));
        tick(200);
        QCOMPARE(state->pendingText(), QStringLiteral("B. print"));
        QCOMPARE(state->displayedText(), QStringLiteral("B. print"));
        QCOMPARE(state->mode(), Mode::answered);
        // The aborted answer logs neither a success nor a failure.
        QCOMPARE(messages().filter(QStringLiteral("Answer received")).size(), 1);
        QCOMPARE(messages().filter(QStringLiteral("Failed")).size(), 0);
    }

    void changesAreAnnouncedOnlyWhenValuesChange()
    {
        QSignalSpy mode(state.get(), &MenuBarIconState::modeChanged);
        QSignalSpy error(state.get(), &MenuBarIconState::lastErrorChanged);
        QSignalSpy pending(state.get(), &MenuBarIconState::pendingTextChanged);
        QSignalSpy displayed(state.get(), &MenuBarIconState::displayedTextChanged);
        QSignalSpy finished(state.get(), &MenuBarIconState::streamFinishedChanged);
        state->open();
        // The second open changes no value, so only the idle to ready change is announced.
        state->open();
        QCOMPARE(mode.count(), 1);
        QCOMPARE(error.count(), 0);
        QCOMPARE(pending.count(), 0);
        QCOMPARE(displayed.count(), 0);
        QCOMPARE(finished.count(), 0);

        // Appending a fragment always announces, even after the first.
        state->appendToken(QStringLiteral("a"));
        state->appendToken(QStringLiteral("b"));
        QCOMPARE(pending.count(), 2);
        QCOMPARE(mode.count(), 2); // ready → streaming, once
        settle();
        // The first character is typed on settle and the second after 10 ms: two announcements.
        tick(10);
        QCOMPARE(state->displayedText(), QStringLiteral("ab"));
        QCOMPARE(displayed.count(), 2); // one per typed character

        // Opening again clears both texts and turns streaming back to ready, one announcement
        // each.
        state->open(); // clears both texts: one announcement each
        QCOMPARE(pending.count(), 3);
        QCOMPARE(displayed.count(), 3);
        QCOMPARE(mode.count(), 3);
    }
};

// A GUI-less application object, so processEvents in settle() runs the queued tasks without a
// display.
QTEST_GUILESS_MAIN(TestMenuBarIconState)
#include "tst_menubariconstate.moc"
