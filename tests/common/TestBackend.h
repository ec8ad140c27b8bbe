#pragma once

#include "common/TestHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// A stand-in for the backend project on 127.0.0.1: the auth API (ID-token sign-in, renewal,
// logout), the REST API (tables and procedures, with single-object mode) and the billing
// function, replying in the shapes the real services use. Every request is recorded; scripted
// replies and held requests let a test make any call fail or wait.
class TestBackend : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        Reply() = default;
        Reply(int status, QByteArray body = {}) : status(status), body(std::move(body)) {}
        Reply(int status, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers)
            : status(status), body(std::move(body)), headers(std::move(headers))
        {
        }
        static Reply dropped()
        {
            Reply reply;
            reply.drop = true;
            reply.repeat = true; // the client may retry a dropped request by itself
            return reply;
        }
        static Reply rawBytes(QByteArray bytes)
        {
            Reply reply;
            reply.raw = std::move(bytes);
            return reply;
        }
        // A chunked body made of the pieces `next` gives, each sent once the client has taken
        // nearly all of the ones before, until `next` gives an empty piece (perhaps never).
        static Reply streamed(int status, QList<QPair<QByteArray, QByteArray>> headers,
                              std::function<QByteArray()> next)
        {
            Reply reply(status, {}, std::move(headers));
            reply.pieces = std::move(next);
            return reply;
        }

        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        bool drop = false;      // close the connection without a reply
        QByteArray raw;         // when set, sent as the whole reply as is
        std::function<QByteArray()> pieces; // when set, the body is streamed from it
        bool repeat = false;    // stays scripted for every later request to the path
    };

    static constexpr char userId[] = "6f1c2b3a-9d8e-4f70-a1b2-c3d4e5f60718";
    static constexpr char userEmail[] = "ada@example.com";

    explicit TestBackend(QObject *parent = nullptr);

    bool start() { return m_server.start(); }
    QUrl baseUrl() const { return m_server.baseUrl(); }
    TestHttpServer &server() { return m_server; }

    const QList<TestHttpRequest> &requests() const { return m_server.requests(); }
    QList<TestHttpRequest> requestsTo(const QString &path) const;
    // Requests whose path starts with "/rest/v1/", as table or "rpc/…" names, in order.
    QStringList restPaths() const;
    void clearRequests() { m_server.clearRequests(); }

    // The next requests to `path` get these replies, in order, before the default behaviour. A
    // repeating reply answers every later request; unscript() ends it.
    void script(const QString &path, Reply reply);
    void unscript(const QString &path) { m_scripts.remove(path); }
    // Requests to `path` wait until release(path).
    void hold(const QString &path) { m_held.insert(path); }
    void release(const QString &path);
    int heldCount() const { return int(m_waiting.size()); }

    // The rows a table holds (filters are not applied: tests check what the client asked for).
    void setTable(const QString &table, const QJsonArray &rows) { m_tables.insert(table, rows); }
    // The body with which a procedure answers (default "[]").
    void setProcedureReply(const QString &name, const QByteArray &body) { m_procedures.insert(name, body); }

    // A session as the auth API sends it.
    static QByteArray sessionJson(const QString &accessToken, const QString &refreshToken, double expiresAt,
                                  const QString &email = QString::fromLatin1(userEmail));
    // The standard rows of a signed-in user with a subscription, usage and two products.
    void fillAccount();

    int renewalCount() const;
    // The connection of the last streamed reply, open or not.
    std::shared_ptr<TestHttpResponder> lastStream() const { return m_lastStream; }

private:
    void handle(const TestHttpRequest &request, std::shared_ptr<TestHttpResponder> responder);
    void reply(const TestHttpRequest &request, const std::shared_ptr<TestHttpResponder> &responder);
    static void send(const std::shared_ptr<TestHttpResponder> &responder, const Reply &reply);

    TestHttpServer m_server;
    QHash<QString, QList<Reply>> m_scripts;
    QSet<QString> m_held;
    QList<QPair<TestHttpRequest, std::shared_ptr<TestHttpResponder>>> m_waiting;
    QHash<QString, QJsonArray> m_tables;
    QHash<QString, QByteArray> m_procedures;
    int m_renewals = 0;
    std::shared_ptr<TestHttpResponder> m_lastStream;
};
