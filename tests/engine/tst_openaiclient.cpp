// The answer client against a local HTTP server: what it sends, how it reads the event stream
// as it arrives, what it logs, and how every failure ends the answer.
#include "engine/NetworkError.h"
#include "engine/OpenAIClient.h"

#include "engine/Graphemes.h"
#include "platform/NetworkFailure.h"

#include "common/KeepAliveServer.h"
#include "common/MockClock.h"
#include "common/RecordingSystemLog.h"
#include "common/TestHttpServer.h"
#include "engine/FakeAnswerServices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QtTest>

using namespace std::chrono_literals;
using Error = OpenAIClient::OpenAIError;
using Kind = Error::Kind;
using Headers = QList<QPair<QByteArray, QByteArray>>;
// Registers the error kind with the meta-type system so it can be a QTest data column, as
// failingStatus_data does with addColumn<Kind>.
Q_DECLARE_METATYPE(Kind)

namespace {

// Builds one server-sent-event line carrying a single streamed fragment, with no trailing line
// feed so each caller chooses its own line ending. The choice has index 0, a delta holding only
// the content, and a null finish reason.
QByteArray chunk(const QString &content)
{
    const QJsonObject delta{{"content", content}};
    // The null finish reason stands for a fragment in the middle of a stream, not its last one.
    const QJsonObject choice{{"index", 0}, {"delta", delta}, {"finish_reason", QJsonValue()}};
    // Compact JSON keeps the whole event on one line; an indented document would break it across
    // several lines.
    return "data: " +
           QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// One chunk of a chunked transfer, framed correctly.
QByteArray framed(const QByteArray &data)
{
    // The size is written in hexadecimal, as chunked transfer requires. For example, 26 bytes of
    // data become "1a\r\n", then the data, then "\r\n".
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// The chunk that closes the answer: an empty delta with finish reason "stop", so it carries no
// fragment.
const QByteArray stopChunk = R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})";
// A usage-only chunk whose choices array is empty, so it must yield no fragment.
const QByteArray usageChunk = R"(data: {"choices":[],"usage":{"prompt_tokens":812,"completion_tokens":3}})";

// Shared between the test and the drive coroutine. The shared_ptr keeps it alive while the
// coroutine is still suspended, even after start() has returned.
struct AnswerRun
{
    // Every fragment handed to the token callback, in arrival order.
    QStringList tokens;
    // The exception that ended the answer, or null when it completed.
    std::exception_ptr failure;
    // Set only after failure has been stored, so a test that sees it true can read failure at
    // once.
    bool finished = false;
    // The same token is passed to answer(); tests call cancel() on it to stop the answer.
    CancellationToken cancel;
};

// Started without being awaited, so it runs until its first suspension and then resumes from the
// event loop. Tests poll finished with QTRY macros instead of awaiting it.
QCoro::Task<> drive(std::shared_ptr<AnswerRun> run, OpenAIClient::CaptureTarget target)
{
    // Every exception is captured here rather than thrown out of the unawaited task, where no one
    // would catch it.
    try {
        // The callback captures the shared run, so it stays valid however long the stream lasts.
        OpenAIClient::TokenCallback onToken = [run](const QString &token) { run->tokens.append(token); };
        QCoro::Task<> answering = OpenAIClient::answer(target, std::move(onToken), run->cancel);
        co_await answering;
    } catch (...) {
        run->failure = std::current_exception();
    }
    // Reached on success and on failure alike.
    run->finished = true;
}

// Returns the stored failure when it is an E, or derives from one. It returns nullopt when there
// is no failure or when the failure is of another type.
template <typename E, typename Run> std::optional<E> failureAs(const Run &run)
{
    if (!run.failure)
        return std::nullopt;
    try {
        // Rethrowing is the only way to test the dynamic type of an exception_ptr.
        std::rethrow_exception(run.failure);
    } catch (const E &error) {
        return error;
    } catch (...) {
    }
    // Reached when the exception was of some type other than E.
    return std::nullopt;
}

// A pointer target on display 2 at 42% from the left and 13.5% from the top. The two fractions
// reappear formatted in captureLine and unchanged in the request's target object.
OpenAIClient::CaptureTarget pointedTarget()
{
    OpenAIClient::CaptureTarget target;
    target.displayNumber = 2;
    target.xFraction = 0.42;
    target.yFractionFromTop = 0.135;
    return target;
}

// The log line expected for pointedTarget(): x 0.42 prints as 42.0% and y 0.135 as 13.5%.
const QString captureLine = QStringLiteral(
    "Quorvel [info] Capturing display 2; saved pointer target: x=42.0% from the left, y=13.5% from the top…");
// The size shown here comes from the fake services' capture.
const QString captureReadyLine = QStringLiteral("Quorvel [info] Full-display capture ready: 2.9 KB.");

// The peak of the process's resident memory since the last resetPeakMemory(), in bytes; -1 where
// the system does not tell. resetPeakMemory() says whether the peak can be measured at all.
qint64 peakMemory()
{
    // Reads the Linux per-process status file. Where procfs is absent the open fails and the
    // function returns -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // VmHWM is the resident high-water mark, in kB. For example, "VmHWM:   5120 kB" becomes
        // "5120 kB" after mid(6) and trimmed(), then "5120" after split(), so the function returns
        // 5242880 bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    // The line was not found, so the peak is unknown.
    return -1;
}
// Returns whether the peak could be reset. longReplies only checks memory growth when it is true.
bool resetPeakMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    // Freed memory waits in the sanitizer's quarantine: the resident size tells nothing here.
    return false;
#else
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // On Linux, writing "5" to clear_refs resets the resident high-water mark. Success needs both
    // the open and a write of exactly one byte.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
#endif
}

// An answer whose fragments are counted, not kept: a long reply must not fill the test's memory
// either. Each fragment is expected to be the next number, counting from 0.
struct CountedRun
{
    // Counts every fragment, in or out of order.
    qint64 fragments = 0;
    // Once a fragment differs from its expected number it stays false. For example, fragments "0",
    // "1", "3" leave it false from the third fragment on.
    bool inOrder = true;
    std::exception_ptr failure;
    bool finished = false;
};

// The same as drive(), but with the counting callback and without a cancellation token.
QCoro::Task<> driveCounted(std::shared_ptr<CountedRun> run, OpenAIClient::CaptureTarget target)
{
    try {
        OpenAIClient::TokenCallback onToken = [run](const QString &token) {
            // Compares against the count before the increment, so the first fragment must be "0".
            run->inOrder = run->inOrder && token == QString::number(run->fragments);
            ++run->fragments;
        };
        QCoro::Task<> answering = OpenAIClient::answer(target, std::move(onToken));
        co_await answering;
    } catch (...) {
        run->failure = std::current_exception();
    }
    run->finished = true;
}

} // namespace

// Each test builds a fresh server, fake services, recording log and mock clock in init(). It then
// starts an answer with start() and polls the shared run until finished.
class TestOpenAIClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> server;
    // Installed as the services the client reads: the project URL, session, capture and usage
    // reports all come from here.
    std::unique_ptr<FakeAnswerServices> services;
    // Collects the client's log lines, which tests compare in full or by their last line.
    std::unique_ptr<RecordingSystemLog> log;
    // Drives the elapsed times in the "First token" and "Stream complete" lines; unadvanced, both
    // read 0 ms.
    std::unique_ptr<MockClock> clock;

    // Returns as soon as the coroutine first suspends; the answer goes on in the event loop.
    std::shared_ptr<AnswerRun> start(const OpenAIClient::CaptureTarget &target = pointedTarget())
    {
        auto run = std::make_shared<AnswerRun>();
        drive(run, target);
        return run;
    }

    // Serves every request with a 200 event stream of `body`, in pieces of a few bytes.
    void serveStream(const QByteArray &body, const Headers &extra = {})
    {
        // The handler is called for each request, so a repeated request would be answered the same
        // way and show up only in requests().
        server->setHandler([body, extra](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(200, Headers{{"Content-Type", "text/event-stream"}} + extra);
            // Seven-byte pieces split most lines across writes, so the client must join partial
            // lines. For example, a 20-byte body goes out as 7, 7 and 6 bytes.
            for (qsizetype i = 0; i < body.size(); i += 7)
                r->write(body.mid(i, 7));
            // Ends the reply, so a body without "[DONE]" also ends the stream.
            r->finish();
        });
    }

    // Holds every reply open for the test to write into.
    std::shared_ptr<TestHttpResponder> held;
    // Defaults to a plain event-stream head; fragmentsArriveAsTheyAreSent adds the usage headers.
    void holdStream(const Headers &headers = {{"Content-Type", "text/event-stream"}})
    {
        server->setHandler([this, headers](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            // Only the head is sent; the body stays empty until the test writes to held.
            r->begin(200, headers);
            // Tests wait for held to become non-null as the sign that the request has arrived.
            held = r;
        });
    }

    // The logged size is that of the first request's body. With no request, value(0) gives a
    // default request whose body has size 0.
    QString postLine() const
    {
        return QStringLiteral("Quorvel [info] POST search (stream) (%1 bytes)…")
            .arg(server->requests().value(0).body.size());
    }

private slots:
    // The server is started before its URL is handed to the fake services, since baseUrl() is only
    // known once it listens.
    void init()
    {
        server = std::make_unique<TestHttpServer>();
        QVERIFY(server->start());
        services = std::make_unique<FakeAnswerServices>();
        services->projectURL = server->baseUrl();
        services->install();
        log = std::make_unique<RecordingSystemLog>();
        clock = std::make_unique<MockClock>();
        // Drops any responder held by a previous test.
        held.reset();
    }
    void cleanup()
    {
        // Torn down in the reverse order of init(), with the held responder first so that nothing
        // outlives the server it belongs to.
        held.reset();
        clock.reset();
        log.reset();
        services.reset();
        server.reset();
    }

    // Each row pairs the path of the project URL with the path the request must reach; a trailing
    // slash must not double the separator.
    void sendsTheRequestTheAnswerFunctionExpects_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::newRow("bare host") << ""
                                   << "/functions/v1/openai-proxy";
        QTest::newRow("base with a path") << "/project"
                                          << "/project/functions/v1/openai-proxy";
        QTest::newRow("base with a trailing slash") << "/project/"
                                                    << "/project/functions/v1/openai-proxy";
    }
    void sendsTheRequestTheAnswerFunctionExpects()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QUrl url = server->baseUrl();
        url.setPath(base);
        services->projectURL = url;
        // A single fragment followed by "[DONE]" lets the answer complete, so the request can be
        // inspected after a clean run.
        serveStream(chunk("B") + "\ndata: [DONE]\n");

        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(!run->failure);

        QCOMPARE(server->requests().size(), 1);
        const TestHttpRequest &seen = server->requests().first();
        QCOMPARE(seen.method, QByteArray("POST"));
        QCOMPARE(seen.path, path);
        // The function is addressed by path alone, with no query string.
        QCOMPARE(seen.rawQuery, QByteArray());
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("apikey"), services->publishableKey.toUtf8());
        // The bearer value is the access token the fake session hands out.
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer user-access-token.1"));

        QJsonParseError parseError;
        const QJsonDocument json = QJsonDocument::fromJson(seen.body, &parseError);
        QCOMPARE(parseError.error, QJsonParseError::NoError);
        const QJsonObject object = json.object();
        // QJsonObject keeps its keys sorted, so comparing with this sorted list also proves that
        // no other key is sent.
        QCOMPARE(object.keys(), (QStringList{"image", "target", "task"}));
        QCOMPARE(object.value("task").toString(), QStringLiteral("answer"));
        const QString image = object.value("image").toString();
        // The capture travels as standard base64 text with no line breaks, so it decodes strictly
        // back to the same bytes.
        QCOMPARE(image, QString::fromLatin1(services->png.toBase64()));
        QVERIFY(!image.contains('\n'));
        QCOMPARE(QByteArray::fromBase64(image.toLatin1(), QByteArray::AbortOnBase64DecodingErrors),
                 services->png);
        const QJsonObject target = object.value("target").toObject();
        QCOMPARE(target.keys(), (QStringList{"anchor", "x", "y"}));
        // The fractions are sent as they were given, not as the percentages the log shows.
        QCOMPARE(target.value("x").toDouble(), 0.42);
        QCOMPARE(target.value("y").toDouble(), 0.135);
        // The anchor is the one the capture recognised, not the empty one of the pointer target.
        QCOMPARE(target.value("anchor").toString(), services->recognizedAnchor);
        // The display number and the sample flag stay local; neither may reach the server.
        QVERIFY(!seen.body.contains("displayNumber"));
        QVERIFY(!seen.body.contains("isSampleQuestion"));
    }

    // Builds the authorised request without sending it.
    void makeRequestSetsHeadersInOrderAndTheTimeout()
    {
        const QByteArray body = R"({"task":"answer"})";
        // makeRequest takes its time-out in seconds: 7.5 becomes a transfer timeout of 7500 ms.
        const auto authorized = QCoro::waitFor(OpenAIClient::makeRequest(body, 7.5));
        const QNetworkRequest &request = authorized.request;
        // The header order is part of the contract: the content type first, then the key, then the
        // authorization.
        QCOMPARE(request.rawHeaderList(), (QList<QByteArray>{"Content-Type", "apikey", "Authorization"}));
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("Bearer user-access-token.1"));
        QCOMPARE(request.transferTimeout(), 7500);
        QCOMPARE(request.url().path(), QStringLiteral("/functions/v1/openai-proxy"));
        QCOMPARE(authorized.body, body);
        // One session lookup supplies the bearer token, yet nothing reaches the server.
        QCOMPARE(services->sessionRequests, 1);
        QVERIFY(server->requests().isEmpty());
    }

    // Each row is a whole stream body; the fragments and the character count are what the
    // client makes of it.
    void streamLines_data()
    {
        // The whole reply body, sent in seven-byte pieces by serveStream().
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("fragments");
        // Counted as user-perceived characters, not UTF-16 units.
        QTest::addColumn<int>("characters");

        // "B" and ". print" give 1 + 7 = 8 characters.
        QTest::newRow("two fragments then done") << chunk("B") + "\n" + chunk(". print") + "\ndata: [DONE]\n"
                                                 << QStringList{"B", ". print"} << 8;
        QTest::newRow("the usual end: stop chunk, usage chunk, done")
            << chunk("Yes") + "\n\n" + stopChunk + "\n\n" + usageChunk + "\n\ndata: [DONE]\n\n"
            << QStringList{"Yes"} << 3;
        // The space after "data:" is optional.
        QTest::newRow("no blank after data:") << QByteArray(R"(data:{"choices":[{"delta":{"content":"A"}}]})"
                                                            "\n")
                                              << QStringList{"A"} << 1;
        // Whitespace around the JSON is stripped, but whitespace inside the content string stays,
        // so " C " is 3 characters.
        QTest::newRow("blanks and tabs around the payload")
            << QByteArray("data: \t "
                          R"({"choices":[{"delta":{"content":" C "}}]})"
                          " \t\n")
            << QStringList{" C "} << 3;
        // "[DONE]" stops reading even with more events behind it, so "late" is never delivered.
        QTest::newRow("done without a blank ends the stream") << "data:[DONE]\n" + chunk("late") + "\n"
                                                              << QStringList{} << 0;
        QTest::newRow("done with several blanks ends the stream")
            << chunk("a") + "\ndata:    [DONE] \t\n" + chunk("late") + "\n"
            << QStringList{"a"} << 1;
        // Field names are matched case-sensitively: "DATA:" is ignored.
        QTest::newRow("upper-case field is not data") << "DATA: "
                                                         R"({"choices":[{"delta":{"content":"x"}}]})"
                                                         "\n" +
                                                             chunk("y") + "\n"
                                                      << QStringList{"y"} << 1;
        // A line must start with "data:" itself; a leading blank makes it some other field.
        QTest::newRow("blank before data: is not data") << " " + chunk("x") + "\n" + chunk("y") + "\n"
                                                        << QStringList{"y"} << 1;
        // Only "[DONE]" in upper case ends the stream; "[done]" is parsed as a payload, fails as
        // JSON, and is skipped.
        QTest::newRow("upper-case done is a payload, not the end") << "data: [done]\n" + chunk("y") + "\n"
                                                                   << QStringList{"y"} << 1;
        // Comment lines, empty lines and other event fields are all skipped without ending the
        // stream.
        QTest::newRow("comments, keep-alives and other fields")
            << ": keep-alive\n:\nevent: message\nid: 7\nretry: 100\n\n" + chunk("z") + "\n"
            << QStringList{"z"} << 1;
        QTest::newRow("empty choices") << usageChunk + "\n" + chunk("k") + "\n" << QStringList{"k"} << 1;
        QTest::newRow("null content") << QByteArray(R"(data: {"choices":[{"delta":{"content":null}}]})"
                                                    "\n")
                                      << QStringList{} << 0;
        QTest::newRow("empty content") << chunk("") + "\n" << QStringList{} << 0;
        QTest::newRow("role only") << QByteArray(R"(data: {"choices":[{"delta":{"role":"assistant"}}]})"
                                                 "\n")
                                   << QStringList{} << 0;
        QTest::newRow("content not a string") << QByteArray(R"(data: {"choices":[{"delta":{"content":42}}]})"
                                                            "\n")
                                              << QStringList{} << 0;
        QTest::newRow("delta not an object") << QByteArray(R"(data: {"choices":[{"delta":"hi"}]})"
                                                           "\n")
                                             << QStringList{} << 0;
        // A single non-object entry makes the whole chunk yield nothing, even the valid first
        // choice.
        QTest::newRow("a choice that is not an object spoils the chunk")
            << QByteArray(R"(data: {"choices":[{"delta":{"content":"x"}},3]})"
                          "\n")
            << QStringList{} << 0;
        QTest::newRow("choices not an array") << QByteArray(R"(data: {"choices":{"delta":{"content":"x"}}})"
                                                            "\n")
                                              << QStringList{} << 0;
        // A payload that is not JSON, even one cut short, is skipped and the stream goes on to
        // "ok".
        QTest::newRow("not JSON") << "data: hello\ndata: {\"choices\":\n" + chunk("ok") + "\n"
                                  << QStringList{"ok"} << 2;
        QTest::newRow("JSON but not an object")
            << QByteArray("data: [1,2]\ndata: \"s\"\n") << QStringList{} << 0;
        // Only choices[0] is read; a second choice is dropped.
        QTest::newRow("only the first choice counts")
            << QByteArray(R"(data: {"choices":[{"delta":{"content":"1"}},{"delta":{"content":"2"}}]})"
                          "\n")
            << QStringList{"1"} << 1;
        // A body that ends without "[DONE]" still completes successfully when the reply ends.
        QTest::newRow("ends without done") << chunk("end") + "\n" << QStringList{"end"} << 3;
        // The last line is used even without a final line feed.
        QTest::newRow("last line without a line feed")
            << chunk("a") + "\n" + chunk("b") << QStringList{"a", "b"} << 2;
        // CR LF and lone CR both end lines, and the blank line made by a CR LF pair is skipped.
        QTest::newRow("carriage return line endings")
            << chunk("a") + "\r\n\r\n" + chunk("b") + "\r" + chunk("c") + "\rdata: [DONE]\r"
            << QStringList{"a", "b", "c"} << 3;
        // Five characters: e with a combining accent is 1, the thumbs-up with a skin tone is 1,
        // the flag is 1, and the two Hangul syllables are 2.
        QTest::newRow("characters are counted as the user sees them")
            << chunk("e\u0301") + "\n" + chunk("👍🏽🇰🇷") + "\n" + chunk("한글") + "\n"
            << QStringList{"e\u0301", "👍🏽🇰🇷", "한글"} << 5;
        // An empty reply completes with no fragments.
        QTest::newRow("empty body") << QByteArray() << QStringList{} << 0;
    }
    void streamLines()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, fragments);
        QFETCH(int, characters);
        serveStream(body);

        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(!run->failure);
        QCOMPARE(run->tokens, fragments);

        // The capture, capture-ready and POST lines come first in every successful run.
        QStringList expected{captureLine, captureReadyLine, postLine()};
        // The first-token line appears only when at least one fragment arrived.
        if (!fragments.isEmpty())
            expected << QStringLiteral("Quorvel [info] First token after 0 ms.");
        // Times read 0 ms because the mock clock is never advanced here.
        expected << QStringLiteral("Quorvel [success] Stream complete: %1 chars in 0 ms.").arg(characters);
        QCOMPARE(log->lines, expected);
    }

    void fragmentsArriveAsTheyAreSent()
    {
        // The credit and usage-source headers come with the head, before any event.
        holdStream({{"Content-Type", "text/event-stream"},
                    {"X-Tavix-Remaining-Credits", "41"},
                    {"X-Tavix-Usage-Source", "credits"}});
        const auto run = start();
        // The usage report fires on the head alone, while no fragment has arrived yet.
        QTRY_VERIFY_WITH_TIMEOUT(services->usageCalls == 1, 10000);
        QVERIFY(run->tokens.isEmpty());
        QCOMPARE(services->remainingCredits, QByteArray("41"));
        QCOMPARE(services->usageSource, QByteArray("credits"));

        // The first token therefore arrives 1500 ms after the request.
        clock->advance(1500ms);
        held->write(": keep-alive\n\n");
        held->write(chunk("Th") + "\n");
        // Arriving before the body ends shows that fragments are delivered as they come, not when
        // the reply finishes.
        QTRY_COMPARE_WITH_TIMEOUT(run->tokens, QStringList{"Th"}, 10000);
        QVERIFY(!run->finished);

        // The total becomes 1500 + 250 = 1750 ms; "Th" and "e answer" add up to 2 + 8 = 10
        // characters.
        clock->advance(250ms);
        // A line split in two writes is one line.
        const QByteArray second = chunk("e answer");
        // Twelve bytes end inside the JSON, so the client must keep the partial line until the
        // rest arrives.
        held->write(second.left(12));
        held->write(second.mid(12) + "\ndata: [DONE]\n");
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(!run->failure);
        QCOMPARE(run->tokens, (QStringList{"Th", "e answer"}));
        // Usage is reported once per reply, not once per line.
        QCOMPARE(services->usageCalls, 1);
        QCOMPARE(log->lines, (QStringList{captureLine, captureReadyLine, postLine(),
                                          "Quorvel [info] First token after 1500 ms.",
                                          "Quorvel [success] Stream complete: 10 chars in 1750 ms."}));
    }

    void usageHeadersAreAppliedBeforeTheFirstLine()
    {
        // The whole reply arrives in one piece: head and every line are there before the client
        // reads any of them, and still the account hears of the answer first.
        const QByteArray body = chunk("B") + "\n" + chunk(". print") + "\ndata: [DONE]\n";
        // Head, headers and body go out together in one raw write.
        server->setHandler([body](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->respondRaw("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                          "X-Tavix-Remaining-Credits: 12\r\nX-Tavix-Usage-Source: plan\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        });
        // The run is declared before onUsage so the reference capture can reach it; it is assigned
        // just after.
        std::shared_ptr<AnswerRun> run;
        QList<qsizetype> tokensAtUsage;
        // Records how many fragments had been delivered each time usage is reported.
        services->onUsage = [&] { tokensAtUsage.append(run->tokens.size()); };
        run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(!run->failure);
        // Exactly one report, made while no fragment had yet been delivered.
        QCOMPARE(tokensAtUsage, QList<qsizetype>{0});
        QCOMPARE(run->tokens, (QStringList{"B", ". print"}));
        QCOMPARE(services->remainingCredits, QByteArray("12"));
        QCOMPARE(services->usageSource, QByteArray("plan"));
    }

    void aStreamCutMidLineFailsAfterTheLinesBeforeIt()
    {
        holdStream();
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        // The second line is cut to 20 bytes, so it has no line feed and must not be delivered.
        held->write(chunk("Hel") + "\n" + chunk("lo").left(20));
        QTRY_COMPARE_WITH_TIMEOUT(run->tokens, QStringList{"Hel"}, 10000);
        // Cutting the connection mid-line makes the answer fail rather than complete.
        held->cut();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(failureAs<NetworkError>(*run));
        QCOMPARE(userFacingDescription(run->failure), QStringLiteral("The network connection was lost."));
        // The fragment delivered before the cut is kept.
        QCOMPARE(run->tokens, QStringList{"Hel"});
        // Nothing is logged for the failure here; the session state logs it.
        QCOMPARE(log->lines, (QStringList{captureLine, captureReadyLine, postLine(),
                                          "Quorvel [info] First token after 0 ms."}));
    }

    // A chunked reply whose framing breaks before its end is a connection lost, at once: not a
    // clean end of the answer, and not a wait for the transfer time-out.
    void brokenChunkFramingIsALostConnection_data()
    {
        QTest::addColumn<QByteArray>("body"); // everything after the head, then the server closes
        QTest::addColumn<bool>("reset");      // the server resets the connection instead of closing it
        QTest::addColumn<QStringList>("fragments");
        QTest::addColumn<bool>("complete");   // a correct stream, as a control

        // A well-framed chunk holding one complete event, which yields "ab".
        const QByteArray first = framed(chunk("ab") + "\n");
        // The size line "XY" is not hex. The earlier "ab" is raw data, not a complete data line,
        // so nothing is delivered.
        QTest::newRow("size line that is not hex") << QByteArray("2\r\nab\r\nXY") << false << QStringList{} << false;
        QTest::newRow("size line that is not hex, after a fragment")
            << first + "XY" << false << QStringList{"ab"} << false;
        QTest::newRow("size line that is not hex, ended") << first + "XY\r\n" << false << QStringList{"ab"} << false;
        // The connection closes after a lone "1" that has no line end.
        QTest::newRow("close inside a size line") << first + "1" << false << QStringList{"ab"} << false;
        // "40" announces 64 bytes of chunk data, but only 10 follow.
        QTest::newRow("close in the middle of a chunk")
            << first + "40\r\n" + chunk("cd").left(10) << false << QStringList{"ab"} << false;
        // chopped(2) removes the chunk's closing CR LF, yet its complete line is still delivered.
        QTest::newRow("close after a chunk's data, before its line end")
            << first + framed(chunk("cd") + "\n").chopped(2) << false << QStringList{"ab", "cd"} << false;
        // Every chunk is complete, but the terminating zero-size chunk never comes.
        QTest::newRow("no final zero chunk")
            << first + framed(chunk("cd") + "\n") << false << QStringList{"ab", "cd"} << false;
        QTest::newRow("no final zero chunk, reset")
            << first + framed(chunk("cd") + "\n") << true << QStringList{"ab", "cd"} << false;
        QTest::newRow("size line that is not hex, reset") << first + "XY" << true << QStringList{"ab"} << false;
        // A proper zero-size chunk and empty trailer end the reply; the answer must complete
        // without "[DONE]".
        QTest::newRow("correct stream") << first + framed(chunk("cd") + "\n") + "0\r\n\r\n" << false
                                        << QStringList{"ab", "cd"} << true;
        QTest::newRow("correct stream without done, one-byte chunks")
            << [] {
                   QByteArray all;
                   // Each byte of the event gets its own chunk, for example "1\r\nd\r\n", so the
                   // parser must join single bytes across chunk boundaries.
                   for (const char c : chunk("ab") + "\n")
                       all += framed(QByteArray(1, c));
                   return all + "0\r\n\r\n";
               }()
            << false << QStringList{"ab"} << true;
    }
    void brokenChunkFramingIsALostConnection()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, reset);
        QFETCH(QStringList, fragments);
        QFETCH(bool, complete);
        // Short, so that a reply left hanging fails the test at once, as a time-out.
        AnswerServices::current().answerTimeoutSeconds = 5;
        server->setHandler([body, reset](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            // The head declares chunked encoding so the body is read under its framing rules.
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                                    "Transfer-Encoding: chunked\r\n\r\n";
            // With reset the server aborts the connection after writing; otherwise it closes it in
            // order.
            if (reset) {
                r->writeRaw(head + body);
                r->drop();
            } else {
                r->respondRaw(head + body);
            }
        });

        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QCOMPARE(run->tokens, fragments);
        if (complete) {
            if (run->failure)
                QFAIL(qPrintable(userFacingDescription(run->failure)));
            // For the ASCII fragments used here the joined length equals the user-visible
            // character count.
            QCOMPARE(log->lines.last(), QStringLiteral("Quorvel [success] Stream complete: %1 chars in 0 ms.")
                                            .arg(fragments.join(QString()).size()));
        } else {
            const auto error = failureAs<NetworkError>(*run);
            QVERIFY(error);
            QCOMPARE(userFacingDescription(run->failure), QStringLiteral("The network connection was lost."));
            // A close and a reset both surface with this one code.
            QCOMPARE(error->code(), QNetworkReply::RemoteHostClosedError);
            // A broken reply must not be logged as a completed stream.
            QVERIFY(!log->lines.last().contains(QStringLiteral("Stream complete")));
        }
        // Give a second send every chance to arrive: one Enter, one request.
        QTest::qWait(200);
        // Still one request after the wait, so the client did not resend on its own.
        QCOMPARE(server->requests().size(), 1);
    }

    void failingStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("rebuilt");

        // 401 becomes notSignedIn; the rebuilt body gains a final line feed.
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"invalid JWT"})") << Kind::notSignedIn
                             << R"({"error":"invalid JWT"})"
                                "\n";
        // 402 becomes quotaExhausted whatever its body.
        QTest::newRow("402") << 402 << QByteArray(R"({"error":"payment required"})") << Kind::quotaExhausted
                             << R"({"error":"payment required"})"
                                "\n";
        // The "account_not_enabled" mark is still found when a line break splits the JSON.
        QTest::newRow("403 not enabled")
            << 403 << QByteArray("{\"error\":\n\"account_not_enabled\"}") << Kind::accountNotEnabled
            << "{\"error\":\n\"account_not_enabled\"}\n";
        // 429 becomes quotaExhausted only because of the "quota_exhausted" mark in its body.
        QTest::newRow("429 quota") << 429 << QByteArray(R"({"error":"quota_exhausted"})")
                                   << Kind::quotaExhausted
                                   << R"({"error":"quota_exhausted"})"
                                      "\n";
        // Any other status becomes badResponse, with CR LF line ends rebuilt as LF.
        QTest::newRow("400 other") << 400 << QByteArray("bad request\r\nline two\r\n") << Kind::badResponse
                                   << "bad request\nline two\n";
        // An empty body stays empty; no line feed is added.
        QTest::newRow("empty body") << 503 << QByteArray() << Kind::badResponse << "";
        QString longBody;
        // Twelve lines, each numbered to width 2, are together longer than the 200 units the
        // description keeps.
        for (int i = 0; i < 12; ++i)
            longBody += QStringLiteral("Line %1 of a long upstream failure report ✓\n").arg(i, 2);
        QTest::newRow("500 long body") << 500 << longBody.toUtf8() << Kind::badResponse << longBody;
    }
    void failingStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QString, rebuilt);
        // The handler is called while this test is still running, so capturing status and body by
        // reference is sound here.
        server->setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->respond(status, body,
                       {{"Content-Type", "application/json"}, {"X-Tavix-Remaining-Credits", "0"}});
        });

        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        const auto error = failureAs<Error>(*run);
        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        if (kind == Kind::badResponse) {
            QCOMPARE(error->status(), status);
            // The whole rebuilt body is kept on the error even when only its first 200 units are
            // shown.
            QCOMPARE(error->body(), rebuilt); // the whole body, each line ended by a line feed
            QCOMPARE(error->errorDescription(),
                     QStringLiteral("OpenAI returned HTTP %1: ").arg(status) + rebuilt.left(200));
        }
        QVERIFY(run->tokens.isEmpty());
        // A failing reply reports no usage, even with a credits header present.
        QCOMPARE(services->usageCalls, 0);
        QCOMPARE(log->lines,
                 (QStringList{captureLine, captureReadyLine, postLine(),
                              QStringLiteral("Quorvel [error] HTTP %1: ").arg(status) + rebuilt.left(200)}));
    }

    // Replies of any length take little memory: a line that never ends fails the answer once it
    // passes any sane length (and the rest is not read), only what an error can show is kept of a
    // failing body (its marks found wherever they lie), and a fast sender is read as the answer
    // goes, every fragment in order. The sender generates its body as it is taken.
    void longReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("head");  // sent first
        QTest::addColumn<QString>("repeat");   // then this, numbered from 0 at each "%1"…
        QTest::addColumn<int>("count");        // …this many times
        QTest::addColumn<QByteArray>("tail");  // then this, and the end
        QTest::addColumn<qint64>("fragments"); // handed to the answer
        QTest::addColumn<QString>("outcome");  // what the user reads, or empty for an answer
        QTest::addColumn<bool>("readWhole");   // whether the whole reply is read

        // One data line whose content becomes the repeat index, so fragment n carries "n".
        const QString numbered = QString::fromUtf8(chunk("%1")) + QLatin1Char('\n');
        const QString report =
            QStringLiteral("Upstream failure %1, reported at length — ✓ — again and again. ");
        // The repeat count that makes the error body about 32 Mi UTF-16 units, and more than that
        // once encoded as UTF-8.
        const int reportCount = 32 * 1024 * 1024 / report.size();
        QString shownReport;
        // Repeats are added until there are at least 200 graphemes, enough for the visible part of
        // the description.
        for (int i = 0; Graphemes::count(shownReport) < 200; ++i)
            shownReport += report.arg(i);
        shownReport = Graphemes::left(shownReport, 200, 1000);

        QTest::newRow("a line that never ends")
            << 200 << chunk("0") + "\n" + "data: " << QString(4096, QLatin1Char('x')) << 8 * 1024
            << QByteArray("\ndata: [DONE]\n") << qint64(1) << unreadableResponseSentence() << false;
        QTest::newRow("a long error body") << 500 << QByteArray() << report << reportCount << QByteArray()
                                           << qint64(0) << "OpenAI returned HTTP 500: " + shownReport << true;
        QTest::newRow("a long error body, marked at its end")
            << 500 << QByteArray() << report << reportCount << QByteArray(R"({"error":"quota_exhausted"})")
            << qint64(0)
            << QStringLiteral("No searches left. Choose or upgrade a plan in Settings → Subscription.")
            << true;
        QTest::newRow("a fast sender")
            << 200 << QByteArray() << numbered << 256 * 1024 << QByteArray("data: [DONE]\n")
            << qint64(256 * 1024) << QString() << true;
    }
    void longReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, head);
        QFETCH(QString, repeat);
        QFETCH(int, count);
        QFETCH(QByteArray, tail);
        QFETCH(qint64, fragments);
        QFETCH(QString, outcome);
        QFETCH(bool, readWhole);

        // The byte size of the whole reply in UTF-8, used to check how much the client read.
        qint64 total = head.size() + tail.size();
        for (int i = 0; i < count; ++i)
            total += repeat.arg(i).toUtf8().size();
        std::shared_ptr<TestHttpResponder> sender;
        server->setHandler([&](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->begin(status, {{"Content-Type", "text/event-stream"}});
            // A generator called for each piece. Step -1 yields head, steps 0 to count-1 yield
            // numbered repeats, and step count yields tail; each call gathers about 16 KiB or
            // stops at the end.
            r->stream([=, step = -1]() mutable {
                QByteArray piece;
                // Once step passes count the piece is empty.
                for (; piece.size() < 16 * 1024 && step <= count; ++step)
                    piece += step < 0 ? head : step < count ? repeat.arg(step).toUtf8() : tail;
                return piece;
            });
            sender = r;
        });

        // The peak is reset and read before the request starts, so growth covers only the answer.
        const bool measured = resetPeakMemory();
        const qint64 before = peakMemory();
        auto run = std::make_shared<CountedRun>();
        driveCounted(run, pointedTarget());
        // The long time-out allows tens of MiB to pass through the local socket.
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 120000);
        const qint64 growth = peakMemory() - before;

        QCOMPARE(run->fragments, fragments);
        QVERIFY(run->inOrder);
        QCOMPARE(run->failure ? userFacingDescription(run->failure) : QString(), outcome);
        // For a bad response, what is kept of the body is bounded by the shown units, not by the
        // body's length.
        if (const auto error = failureAs<Error>(*run); error && error->kind() == Kind::badResponse) {
            QVERIFY(error->body().size() <= Graphemes::leftDependsOn(Error::shownUnits));
            QCOMPARE(log->lines.last(), "Quorvel [error] HTTP 500: " + error->shownPart(error->body()));
        }
        if (const auto error = failureAs<NetworkError>(*run))
            QCOMPARE(error->code(), QNetworkReply::ProtocolFailure);
        // The client ends the connection at the failure: the sender is stopped well before its end.
        QTRY_VERIFY_WITH_TIMEOUT(!sender->isOpen(), 10000);
        if (readWhole)
            QVERIFY(sender->bytesTaken() >= total);
        else
            QVERIFY2(sender->bytesTaken() < total / 4, qPrintable(QString::number(sender->bytesTaken())));
        // A sanity bound, far above what the buffers take and far below the reply's size.
        if (measured)
            QVERIFY2(growth < 16 * 1024 * 1024,
                     qPrintable(QStringLiteral("peak memory grew by %1 bytes").arg(growth)));
    }

    // The challenge header must not stall the reply while the network layer waits for credentials;
    // the answer must end as notSignedIn.
    void anAuthenticationChallengeReadsAsNotSignedIn()
    {
        // A 401 that names its scheme must not make the network layer wait for credentials.
        server->setHandler([](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            r->respond(401, R"({"msg":"Invalid JWT"})",
                       {{"Content-Type", "application/json"},
                        {"WWW-Authenticate", R"(Bearer realm="functions", error="invalid_token")"}});
        });
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        const auto error = failureAs<Error>(*run);
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::notSignedIn);
        // The body's missing final line feed is added in the logged line too.
        QCOMPARE(log->lines.last(), QStringLiteral(R"(Quorvel [error] HTTP 401: {"msg":"Invalid JWT"})"
                                                   "\n"));
    }

    void withoutASessionNothingIsSent()
    {
        // With no session, the session lookup fails after the capture has already run.
        services->signedIn = false;
        serveStream(chunk("x") + "\n");
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        const auto error = failureAs<Error>(*run);
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::notSignedIn);
        QCOMPARE(error->errorDescription(), QStringLiteral("Sign in to Quorvel in Settings → Account."));
        QCOMPARE(services->captureCount, 1); // the capture comes first
        QCOMPARE(services->sessionRequests, 1);
        QVERIFY(server->requests().isEmpty());
        // Neither a POST line nor an error line is logged.
        QCOMPARE(log->lines, (QStringList{captureLine, captureReadyLine}));
    }

    void theSampleQuestionIsAnsweredLocally()
    {
        serveStream(chunk("x") + "\n");
        OpenAIClient::CaptureTarget target = pointedTarget();
        // The sample flag makes the client answer on its own after the capture.
        target.isSampleQuestion = true;
        const auto run = start(target);
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(!run->failure);
        // The local answer arrives as one fragment, and neither a session nor a request is used.
        QCOMPARE(run->tokens, QStringList{"B. print"});
        QCOMPARE(services->captureCount, 1);
        QCOMPARE(services->sessionRequests, 0);
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(
            log->lines,
            (QStringList{
                captureLine, captureReadyLine,
                "Quorvel [info] Pointer is on the sample question — answering locally, no search used."}));
    }

    void aFailedCaptureEndsTheAnswer_data()
    {
        QTest::addColumn<bool>("sample");
        QTest::newRow("question on screen") << false;
        QTest::newRow("sample question") << true;
    }
    // The capture fails before the sample flag is consulted, so both rows end the same way.
    void aFailedCaptureEndsTheAnswer()
    {
        QFETCH(bool, sample);
        services->captureFails = true;
        OpenAIClient::CaptureTarget target = pointedTarget();
        target.isSampleQuestion = sample;
        const auto run = start(target);
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        const auto error = failureAs<Error>(*run);
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::captureFailed);
        QVERIFY(run->tokens.isEmpty());
        QCOMPARE(services->sessionRequests, 0);
        QVERIFY(server->requests().isEmpty());
        // Only the line announcing the capture is logged; there is no ready line and no error
        // line.
        QCOMPARE(log->lines, QStringList{captureLine});
    }

    // A connection that closes before any reply must not make the network layer send the
    // answer request again by itself: one Enter is at most one (possibly charged) request.
    void aConnectionClosedBeforeAnyReplyIsOneRequest_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("closed") << false;
        QTest::newRow("reset") << true;
    }
    void aConnectionClosedBeforeAnyReplyIsOneRequest()
    {
        QFETCH(bool, reset);
        // An empty raw response closes the connection without a status line; drop() resets it.
        server->setHandler([reset](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            if (reset)
                r->drop();
            else
                r->respondRaw(QByteArray());
        });
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(failureAs<NetworkError>(*run));
        QCOMPARE(userFacingDescription(run->failure), QStringLiteral("The network connection was lost."));
        // Give a second send every chance to arrive.
        QTest::qWait(200);
        QCOMPARE(server->requests().size(), 1);
        // The one request that arrived is the answer request itself.
        QVERIFY(server->requests().first().body.contains("\"task\":\"answer\""));
    }

    void theAnswerDoesNotReuseAnIdleConnection()
    {
        // An earlier call left a kept-alive connection, which the server closes as the next
        // request arrives on it. The answer must go out on a connection of its own: sent once,
        // and not lost to that race.
        KeepAliveServer keepAlive;
        QVERIFY(keepAlive.start());
        // POST requests get a one-fragment stream; anything else gets an empty JSON object.
        keepAlive.answer = [](const QByteArray &line) -> QByteArray {
            if (line.startsWith("POST"))
                return chunk("B") + "\ndata: [DONE]\n";
            return "{}";
        };
        // The warm-up uses the client's shared network manager, so it leaves an idle kept-alive
        // connection there.
        QNetworkReply *warmUp = OpenAIClient::network().get(QNetworkRequest(keepAlive.baseUrl()));
        QSignalSpy warmed(warmUp, &QNetworkReply::finished);
        QVERIFY(warmed.wait(10000));
        QCOMPARE(warmUp->error(), QNetworkReply::NoError);
        warmUp->deleteLater();
        // After the warm-up exactly one connection has been opened.
        QCOMPARE(keepAlive.connections, 1);

        services->projectURL = keepAlive.baseUrl();
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        if (run->failure)
            QFAIL(qPrintable(userFacingDescription(run->failure)));
        QCOMPARE(run->tokens, QStringList{"B"});
        QCOMPARE(keepAlive.requestLines,
                 (QList<QByteArray>{"GET /", "POST /functions/v1/openai-proxy"}));
        // A second connection shows that the POST did not reuse the idle one.
        QCOMPARE(keepAlive.connections, 2);
        // The answer's connection goes with its reply.
        QTRY_VERIFY(OpenAIClient::network().findChildren<QNetworkAccessManager *>().isEmpty());
    }

    void noConnectionIsATransportError()
    {
        QTcpServer closed;
        // Port 0 lets the system pick a free port; closing at once leaves nothing listening there,
        // so the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        services->projectURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        const auto error = failureAs<NetworkError>(*run);
        QVERIFY(error);
        QCOMPARE(error->code(), QNetworkReply::ConnectionRefusedError);
        QCOMPARE(userFacingDescription(run->failure), QStringLiteral("Could not connect to the server."));
        // Only three lines: the transport failure itself adds none.
        QCOMPARE(log->lines.size(), 3); // capture, capture ready, POST; nothing for the failure
    }

    void aBaseURLThatIsNotHTTPGetsNoHTTPResponse()
    {
        // A file URL cannot give an HTTP status, so the answer ends as badResponse with status -1.
        services->projectURL = QUrl(QStringLiteral("file:///nonexistent/project"));
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        const auto error = failureAs<Error>(*run);
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::badResponse);
        QCOMPARE(error->status(), -1);
        QCOMPARE(error->errorDescription(), QStringLiteral("OpenAI returned HTTP -1: No HTTP response"));
    }

    void aTimedOutTransferReadsAsATimeOut()
    {
        // The reply's own transfer time-out, not the answer's cancellation.
        server->setHandler([this](const TestHttpRequest &, std::shared_ptr<TestHttpResponder> r) {
            // A head with no body is sent and never finished, so only the transfer time-out can
            // end the reply.
            r->begin(200);
            held = r;
        });
        QNetworkRequest request(server->baseUrl());
        // 50 ms keeps the test short.
        request.setTransferTimeout(50);
        QNetworkReply *reply = OpenAIClient::network().get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // A transfer time-out surfaces as a cancelled operation, yet NetworkError must describe it
        // as a time-out.
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        QCOMPARE(NetworkError::fromReply(*reply).description(), QStringLiteral("The request timed out."));
        reply->deleteLater();
    }

    void cancellingStopsTheStream()
    {
        holdStream();
        const auto run = start();
        QTRY_VERIFY_WITH_TIMEOUT(held, 10000);
        held->write(chunk("one") + "\n");
        QTRY_COMPARE_WITH_TIMEOUT(run->tokens, QStringList{"one"}, 10000);
        // Snapshot of the log before cancelling, to show that cancelling adds no line.
        const int logged = log->lines.size();

        run->cancel.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        // Cancelling ends the answer with Cancelled, not a network error.
        QVERIFY(failureAs<Cancelled>(*run));
        // The request is aborted: the server sees the connection go away.
        QTRY_VERIFY_WITH_TIMEOUT(!held->isOpen(), 10000);
        // Written after the connection is gone, so this fragment must never be delivered.
        held->write(chunk("two") + "\n");
        QCOMPARE(run->tokens, QStringList{"one"});
        QCOMPARE(log->lines.size(), logged);
    }

    void cancellingWhileWaitingForTheSessionSendsNothing()
    {
        // The session answer waits 200 ms on the mock clock, so it is still pending when cancel()
        // is called.
        services->sessionDelay = 200ms;
        serveStream(chunk("x") + "\n");
        const auto run = start();
        // The lookup has already begun by the time start() returns, because drive ran until its
        // first suspension.
        QCOMPARE(services->sessionRequests, 1);
        run->cancel.cancel();
        // Advancing the clock lets the delayed session complete. The answer must then notice the
        // cancellation and not send anything.
        clock->advance(200ms);
        QTRY_VERIFY_WITH_TIMEOUT(run->finished, 10000);
        QVERIFY(failureAs<Cancelled>(*run));
        QVERIFY(server->requests().isEmpty());
        QCOMPARE(log->lines, (QStringList{captureLine, captureReadyLine}));
    }
};

// Runs the tests with a non-GUI application object, whose event loop serves the sockets and the
// coroutines.
QTEST_GUILESS_MAIN(TestOpenAIClient)
#include "tst_openaiclient.moc"
