#include "platform/SendOnce.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cstring>

namespace {

// A request body that can be read once, front to back. Random access keeps Qt from buffering
// a copy of it (which it could rewind); rewinding after the first byte was read is refused.
class ReadOnceBody final : public QIODevice
{
public:
    ReadOnceBody(QByteArray bytes, QObject *parent) : QIODevice(parent), m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool reset() override { return seek(0); }
    bool seek(qint64 position) override
    {
        if (m_read && position != pos())
            return false;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_bytes.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), size_t(count));
        m_read = true;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_read = false;
};

// Lives as a child of a reply and lets the reply's own manager go once the reply is gone:
// whoever deletes the reply, and whatever the reply was disconnected from before.
class ManagerRelease final : public QObject
{
public:
    ManagerRelease(QNetworkAccessManager *manager, QNetworkReply *reply) : QObject(reply), m_manager(manager)
    {
    }
    ~ManagerRelease() override
    {
        // Later, not now: the reply is still being destroyed and may reach its manager.
        if (m_manager)
            m_manager->deleteLater();
    }

private:
    QPointer<QNetworkAccessManager> m_manager;
};

} // namespace

QNetworkReply *sendOnce(QObject *owner, const QNetworkRequest &request, const QByteArray &method,
                        const QByteArray &body)
{
    auto *manager = new QNetworkAccessManager(owner);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    auto *device = new ReadOnceBody(body, manager);
    QNetworkReply *reply = manager->sendCustomRequest(request, method, device);
    new ManagerRelease(manager, reply);
    return reply;
}
