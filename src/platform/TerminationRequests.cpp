#include "platform/TerminationRequests.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int listenedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The writing end of the socket, for the handler.
int signalWriter = -1;

// A handler may do next to nothing: it hands the signal's number to the main thread and returns.
void onSignal(int number)
{
    const int savedErrno = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalWriter, &byte, 1);
    errno = savedErrno;
}

} // namespace

QString TerminationRequests::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("Signal %1").arg(signalNumber);
    }
}

UnixTerminationRequests::~UnixTerminationRequests()
{
    for (const Replaced &replaced : std::as_const(m_replaced))
        ::sigaction(replaced.signalNumber, &replaced.previous, nullptr);
    if (m_reader >= 0) {
        ::close(signalWriter);
        ::close(m_reader);
        signalWriter = -1;
    }
}

bool UnixTerminationRequests::listen()
{
    // One listener per process: the handlers share one socket.
    if (signalWriter >= 0)
        return m_reader >= 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return false;
    signalWriter = ends[0];
    m_reader = ends[1];
    auto *notifier = new QSocketNotifier(m_reader, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UnixTerminationRequests::readSignals);

    for (const int number : listenedSignals) {
        Replaced replaced{number, {}};
        if (::sigaction(number, nullptr, &replaced.previous) != 0 || replaced.previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(number, &action, nullptr) == 0)
            m_replaced.append(replaced);
    }
    return true;
}

void UnixTerminationRequests::readSignals()
{
    char numbers[16];
    ssize_t count;
    while ((count = ::read(m_reader, numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit requested(int(numbers[i]));
    }
}

void endProcessBy(int signalNumber)
{
    ::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    // Not reached for the signals listened to, each of which ends a process by default.
    ::_exit(128 + signalNumber);
}
