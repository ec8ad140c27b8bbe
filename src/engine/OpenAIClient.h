#pragma once

#include <QString>

#include <exception>

// The answer client: captures the display under the pointer, sends it to the answer function
// and streams the answer back.
class OpenAIClient
{
public:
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
        // The status and the whole body of a badResponse; 0 and empty for the other cases.
        int status() const { return m_status; }
        const QString &body() const { return m_body; }

        QString errorDescription() const;
        const char *what() const noexcept override;

        bool operator==(const OpenAIError &other) const = default;

    private:
        Kind m_kind;
        int m_status = 0;
        QString m_body;
        mutable QByteArray m_what;
    };

    // Turns a failing response of the answer function (status outside 200…299) into an error.
    static OpenAIError classifyFailure(int status, const QString &body);
};
