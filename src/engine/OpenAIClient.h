#pragma once

#include "engine/Cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QRect>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class FailureBody;
class QNetworkAccessManager;

// The answer client: captures the display under the pointer, sends it to the answer function
// and streams the answer back.
class OpenAIClient
{
public:
    // Where the user pointed.
    struct CaptureTarget
    {
        int displayNumber = 1;          // 1-based position of the display in the screen list
        double xFraction = 0.5;         // from the display's left edge, 0…1
        double yFractionFromTop = 0.5;  // from the display's top edge, 0…1
        QString anchorText;             // the recognised text nearest the pointer, or empty
        bool isSampleQuestion = false;  // answered locally, without a request

        // "x=42.0% from the left, y=13.5% from the top"
        QString summary() const;
        bool operator==(const CaptureTarget &) const = default;
    };

    struct ScreenshotCapture
    {
        QByteArray pngData;   // the captured display with the pointer marker drawn in
        CaptureTarget target; // its anchorText is the recognised anchor, or empty
    };

    using TokenCallback = std::function<void(const QString &)>;
    // Whether whoever takes the text still holds so much of it, not yet shown, that no more should
    // be read for now. While it says so the body waits unread, and the server, held back by the
    // connection, waits with it: an answer that arrives faster than it is shown, and never ends,
    // then takes no more memory than the text waiting.
    using BacklogCheck = std::function<bool()>;

    // Every failure of an answer, each with the one sentence the answer window shows.
    class OpenAIError : public std::exception
    {
    public:
        enum class Kind { badResponse, captureFailed, noAnswer, notSignedIn, accountNotEnabled, quotaExhausted };

        explicit OpenAIError(Kind kind) : m_kind(kind) {}
        static OpenAIError badResponse(int status, QString body)
        {
            OpenAIError error(Kind::badResponse);
            error.m_status = status;
            error.m_body = std::move(body);
            return error;
        }

        Kind kind() const { return m_kind; }
        // The status and the body of a badResponse; 0 and empty for the other cases. A body read
        // from a reply is its front, as far as the description can show it.
        int status() const { return m_status; }
        const QString &body() const { return m_body; }

        // What the description shows of a body (and the log line names): its first 200
        // characters, within 1,000 code units whatever they are made of.
        static constexpr qsizetype shownCharacters = 200;
        static constexpr qsizetype shownUnits = 1000;
        static QString shownPart(const QString &body);

        QString errorDescription() const;
        const char *what() const noexcept override;

        bool operator==(const OpenAIError &other) const = default;

    private:
        Kind m_kind;
        int m_status = 0;
        QString m_body;
        mutable QByteArray m_what;
    };

    // --- Capture and text recognition ---

    // Captures the whole display of the target, recognises the anchor text and marks the pointer.
    // Throws OpenAIError(captureFailed) on every failure, after logging why. Started and resumed on
    // the main thread: the tool runs as a child process that is not waited for, and the decoding,
    // recognition and marking run on the capture worker. A cancelled `cancel` stops the tool and
    // makes it throw Cancelled, leaving no file and no log line.
    static QCoro::Task<ScreenshotCapture> captureDisplay(CaptureTarget target, CancellationToken cancel = {});
    // Loads the text recogniser's models on the capture worker, so that the first answer does not
    // wait for them (seconds on a slow machine).
    static void warmUpRecognition();
    // `blankRects` (pixels of the picture) hold our own windows: they are never read.
    static std::optional<QString> recognizeAnchorText(const QByteArray &png, double xFraction,
                                                      double yFractionFromTop, const QList<QRect> &blankRects = {});
    // What the capture of the display `displayNumber` (1-based, as in CaptureTarget) shows of this
    // program's windows (the answer window, the main window with its frame, a menu): the parts not
    // covered by other windows stacked above them, in pixels of that display's capture. Main thread
    // only: taken just before the capture.
    static QList<QRect> ownWindowRects(int displayNumber);
    static std::optional<QByteArray> drawPointerMarker(const QByteArray &png, double xFraction,
                                                       double yFractionFromTop);

    // --- The answer request and its stream ---

    // Captures, then answers: calls onToken with every non-empty fragment, in order; throws
    // OpenAIError (or a NetworkError) on failure. A cancelled `cancel` stops the request and makes
    // the operation throw Cancelled at its next wait. No line is read while `isBackedUp` says so.
    static QCoro::Task<> answer(CaptureTarget target, TokenCallback onToken, CancellationToken cancel = {},
                                BacklogCheck isBackedUp = {});
    // An authorised request for the answer function, with the body it sends.
    struct AuthorizedRequest
    {
        QNetworkRequest request;
        QByteArray body;
    };
    // Throws OpenAIError(notSignedIn) without a valid session; nothing is sent here.
    static QCoro::Task<AuthorizedRequest> makeRequest(QByteArray body, double timeoutSeconds,
                                                      CancellationToken cancel = {});
    static QCoro::Task<> streamAnswer(QString imageBase64, CaptureTarget target, TokenCallback onToken,
                                      CancellationToken cancel = {}, BacklogCheck isBackedUp = {});
    // How often a backed-up receiver is asked again whether it has room.
    static constexpr std::chrono::milliseconds backlogPoll{50};

    // What one line of the answer stream holds: nothing to use, the end of the answer, or a
    // non-empty fragment of answer text.
    struct StreamLine
    {
        enum Kind { skip, done, fragment } kind;
        QString text;
    };
    static StreamLine parseStreamLine(const QString &line);

    // The one process-wide network access manager of the answers, made on first use.
    static QNetworkAccessManager &network();

    // Turns a failing response of the answer function (status outside 200…299) into an error.
    static OpenAIError classifyFailure(int status, const QString &body);
    // The same for a body read as it arrived, of which only the front was kept.
    static OpenAIError classifyFailure(int status, const FailureBody &body);
};
