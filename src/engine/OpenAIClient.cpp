#include "engine/OpenAIClient.h"

#include "engine/AnswerServices.h"
#include "engine/FailureBody.h"
#include "engine/FixedDecimals.h"
#include "engine/Graphemes.h"
#include "engine/LineSplitter.h"
#include "engine/NewsWatch.h"
#include "engine/LogStore.h"
#include "engine/NetworkError.h"
#include "engine/SampleQuestion.h"
#include "platform/Clock.h"
#include "platform/NetworkFailure.h"
#include "platform/StreamOnce.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <coroutine>

namespace {

// A new request's own time-out, before the caller's is set.
constexpr int requestTimeoutMilliseconds = 60 * 1000;
// The body is taken from the reply in pieces of at most this size, and only when the lines taken
// before are used up: the reply holds the rest back, and the server with it.
constexpr qint64 bodyPieceBytes = 64 * 1024;

void log(LogLevel level, const QString &message)
{
    LogStore::shared().log(level, message);
}

// Wakes the reading coroutine whenever the reply has news (head, body bytes, end), and stops the
// reply when the task is cancelled.
class ReplyWatcher : public NewsWatch
{
public:
    ReplyWatcher(QNetworkReply *reply, const CancellationToken &cancel)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, &NewsWatch::notify);
        connect(reply, &QNetworkReply::readyRead, this, &NewsWatch::notify);
        connect(reply, &QNetworkReply::finished, this, &NewsWatch::notify);
        QPointer<QNetworkReply> guarded(reply);
        cancel.onCancel(this, [this, guarded] {
            if (guarded && guarded->isRunning())
                guarded->abort();
            notify();
        });
    }
};

// Owns a sent reply: a reply still running when the stream is left (at "[DONE]" or on a
// failure) is stopped, so no more of the body is read.
struct SentReply
{
    explicit SentReply(QNetworkReply *reply) : reply(reply) {}
    SentReply(const SentReply &) = delete;
    SentReply &operator=(const SentReply &) = delete;
    ~SentReply()
    {
        if (!reply)
            return;
        reply->disconnect();
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    QPointer<QNetworkReply> reply;
};

bool headArrived(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// A reply with a failing status also carries an error code derived from that status; only
// failures of the connection or of the transfer itself count here.
bool transferFailed(const QNetworkReply &reply, int status)
{
    const QNetworkReply::NetworkError code = reply.error();
    if (code == QNetworkReply::NoError)
        return false;
    if (status >= 200 && status <= 299)
        return true;
    return code < QNetworkReply::ContentAccessDenied || code == QNetworkReply::ProtocolFailure;
}

// The next piece of the body; nothing once the body has ended. Throws the transport's error when
// the transfer fails, after the bytes that arrived before the failure.
QCoro::Task<std::optional<QByteArray>> readPiece(QNetworkReply *reply, ReplyWatcher *watcher, int status,
                                                 CancellationToken cancel)
{
    while (true) {
        if (reply->bytesAvailable() > 0)
            co_return reply->read(bodyPieceBytes);
        if (reply->isFinished()) {
            if (transferFailed(*reply, status))
                throw NetworkError::fromReply(*reply);
            co_return std::nullopt;
        }
        co_await watcher->news();
        cancel.throwIfCancelled();
    }
}

// The next line of the body; nothing once the body has ended. A line that never ends within a
// sane length fails the answer as a reply that cannot be read.
QCoro::Task<std::optional<QString>> readLine(QNetworkReply *reply, ReplyWatcher *watcher, LineSplitter &lines,
                                             int status, CancellationToken cancel)
{
    while (true) {
        if (const auto line = lines.takeLine())
            co_return QString::fromUtf8(*line);
        if (lines.lineTooLong())
            throw NetworkError(unreadableResponse, unreadableResponseSentence());
        QCoro::Task<std::optional<QByteArray>> reading = readPiece(reply, watcher, status, cancel);
        const std::optional<QByteArray> piece = co_await reading;
        if (!piece) {
            if (const auto rest = lines.takeRest())
                co_return QString::fromUtf8(*rest);
            co_return std::nullopt;
        }
        lines.append(*piece);
    }
}

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace

OpenAIClient::StreamLine OpenAIClient::parseStreamLine(const QString &line)
{
    static const QString prefix = QStringLiteral("data:");
    if (!line.startsWith(prefix, Qt::CaseSensitive))
        return {StreamLine::skip, {}};
    const QString payload = trimmedBlanks(QStringView(line).sliced(prefix.size()));
    if (payload == QLatin1String("[DONE]"))
        return {StreamLine::done, {}};

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {StreamLine::skip, {}};
    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    if (!choices.isArray())
        return {StreamLine::skip, {}};
    const QJsonArray array = choices.toArray();
    if (array.isEmpty())
        return {StreamLine::skip, {}};
    for (const QJsonValue &choice : array) {
        if (!choice.isObject())
            return {StreamLine::skip, {}};
    }
    const QJsonValue delta = array.first().toObject().value(QLatin1String("delta"));
    if (!delta.isObject())
        return {StreamLine::skip, {}};
    const QJsonValue content = delta.toObject().value(QLatin1String("content"));
    if (!content.isString() || content.toString().isEmpty())
        return {StreamLine::skip, {}};
    return {StreamLine::fragment, content.toString()};
}

QNetworkAccessManager &OpenAIClient::network()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

QCoro::Task<> OpenAIClient::answer(CaptureTarget target, TokenCallback onToken, CancellationToken cancel,
                                   BacklogCheck isBackedUp)
{
    log(LogLevel::info, QStringLiteral("Capturing display %1; saved pointer target: %2…")
                            .arg(target.displayNumber)
                            .arg(target.summary()));
    QCoro::Task<ScreenshotCapture> capturing = AnswerServices::current().captureDisplay(target, cancel);
    const ScreenshotCapture capture = co_await capturing;
    cancel.throwIfCancelled();
    log(LogLevel::info, QStringLiteral("Full-display capture ready: ")
                            + fixedDecimals(capture.pngData.size() / 1024.0, 1) + QStringLiteral(" KB."));

    if (target.isSampleQuestion) {
        log(LogLevel::info,
            QStringLiteral("Pointer is on the sample question — answering locally, no search used."));
        onToken(SampleQuestion::answer());
        co_return;
    }
    // Arguments are made before the call and the task awaited by name: temporaries inside a
    // co_await expression are not safe with every compiler we build with.
    QString imageBase64 = QString::fromLatin1(capture.pngData.toBase64());
    QCoro::Task<> stream = streamAnswer(std::move(imageBase64), capture.target, std::move(onToken), cancel,
                                        std::move(isBackedUp));
    co_await stream;
}

QCoro::Task<OpenAIClient::AuthorizedRequest> OpenAIClient::makeRequest(QByteArray body, double timeoutSeconds,
                                                                       CancellationToken cancel)
{
    const AnswerServices &services = AnswerServices::current();
    QString accessToken;
    bool signedIn = true;
    try {
        accessToken = co_await services.accessToken();
    } catch (...) {
        // Whatever kept the session from us, the user's way out is to sign in again.
        signedIn = false;
    }
    cancel.throwIfCancelled();
    if (!signedIn)
        throw OpenAIError(OpenAIError::Kind::notSignedIn);

    QUrl url = services.projectURL();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QLatin1String("functions/v1/openai-proxy"));

    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMilliseconds);
    // The request carries the user's token: it goes to the answer function and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("apikey", services.publishableKey().toUtf8());
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setTransferTimeout(int(timeoutSeconds * 1000));
    co_return AuthorizedRequest{request, std::move(body)};
}

QCoro::Task<> OpenAIClient::streamAnswer(QString imageBase64, CaptureTarget target, TokenCallback onToken,
                                         CancellationToken cancel, BacklogCheck isBackedUp)
{
    const QJsonObject targetObject{{QStringLiteral("x"), target.xFraction},
                                   {QStringLiteral("y"), target.yFractionFromTop},
                                   {QStringLiteral("anchor"), target.anchorText}};
    const QJsonObject requestObject{{QStringLiteral("task"), QStringLiteral("answer")},
                                    {QStringLiteral("image"), imageBase64},
                                    {QStringLiteral("target"), targetObject}};
    const QByteArray body = QJsonDocument(requestObject).toJson(QJsonDocument::Compact);

    QCoro::Task<AuthorizedRequest> making =
        makeRequest(body, AnswerServices::current().answerTimeoutSeconds, cancel);
    const AuthorizedRequest authorized = co_await making;
    log(LogLevel::info, QStringLiteral("POST search (stream) (%1 bytes)…").arg(body.size()));

    const QDateTime start = Clock::instance().now();
    const auto millisecondsSinceStart = [&start] { return start.msecsTo(Clock::instance().now()); };
    // One Enter is at most one answer request: the answer may be charged. The stream is read by
    // our own HTTP/1.1 reader, which reports a reply whose chunk framing breaks as the lost
    // connection it is, where the network access manager would wait for the time-out.
    SentReply sent(sendStreamOnce(&network(), authorized.request, "POST", authorized.body));
    QNetworkReply *reply = sent.reply;
    ReplyWatcher watcher(reply, cancel);

    while (!headArrived(*reply) && !reply->isFinished()) {
        co_await watcher.news();
        cancel.throwIfCancelled();
    }
    if (!headArrived(*reply)) {
        // A base URL of another scheme gets no HTTP response; anything else failed on the way.
        if (reply->error() != QNetworkReply::NoError && reply->error() != QNetworkReply::ProtocolUnknownError)
            throw NetworkError::fromReply(*reply);
        throw OpenAIError::badResponse(-1, QStringLiteral("No HTTP response"));
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        // Only what the error can show is kept, however long the body.
        FailureBody body(Graphemes::leftDependsOn(OpenAIError::shownUnits));
        while (true) {
            QCoro::Task<std::optional<QByteArray>> reading = readPiece(reply, &watcher, status, cancel);
            const std::optional<QByteArray> piece = co_await reading;
            if (!piece)
                break;
            body.append(*piece);
        }
        body.finish();
        log(LogLevel::error, QStringLiteral("HTTP %1: ").arg(status) + OpenAIError::shownPart(body.front()));
        throw classifyFailure(status, body);
    }

    AnswerServices::current().applyUsageHeaders(*reply);

    LineSplitter lines;
    qsizetype characters = 0;
    bool sawFirstFragment = false;
    while (true) {
        // The text is shown at its own pace: read no faster once plenty of it waits. Meanwhile the
        // reply keeps its small buffer, the connection holds the server back, and the reply's
        // time-out, which is about the server's silence, does not count this wait.
        while (isBackedUp && isBackedUp()) {
            co_await Clock::instance().sleepWhile(&watcher, backlogPoll);
            cancel.throwIfCancelled();
        }
        QCoro::Task<std::optional<QString>> reading = readLine(reply, &watcher, lines, status, cancel);
        const std::optional<QString> line = co_await reading;
        if (!line)
            break;
        const StreamLine parsed = parseStreamLine(*line);
        if (parsed.kind == StreamLine::done)
            break;
        if (parsed.kind != StreamLine::fragment)
            continue;
        if (!sawFirstFragment) {
            log(LogLevel::info, QStringLiteral("First token after %1 ms.").arg(millisecondsSinceStart()));
            sawFirstFragment = true;
        }
        characters += Graphemes::count(parsed.text);
        onToken(parsed.text);
    }
    log(LogLevel::success,
        QStringLiteral("Stream complete: %1 chars in %2 ms.").arg(characters).arg(millisecondsSinceStart()));
}

NetworkError NetworkError::fromReply(const QNetworkReply &reply)
{
    return NetworkError(reply.error(), networkFailureSentence(reply.error(), reply.errorString()));
}

QString userFacingDescription(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const OpenAIClient::OpenAIError &error) {
        return error.errorDescription();
    } catch (const NetworkError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("The operation couldn’t be completed.");
}
