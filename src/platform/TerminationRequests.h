#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <csignal>

// The requests to end the program that come from outside it as signals: SIGTERM (the desktop
// at log-out, `kill`), SIGINT (Ctrl+C in the terminal it runs in) and SIGHUP (that terminal
// closed). Left alone, each ends the process on the spot, before any of its clean-up; listened
// to, each is told on the main thread, so that the program can end the way its own Quit does.
class TerminationRequests : public QObject
{
    Q_OBJECT
public:
    // Listens from now on, for the signals not ignored when the program started: a background job
    // of a shell keeps ignoring SIGINT, and a program started by nohup SIGHUP. Main thread.
    // False when it cannot; the signals then keep their usual effect.
    virtual bool listen() = 0;

    // "SIGTERM" and so on.
    static QString signalName(int signalNumber);

signals:
    // One of the signals arrived.
    void requested(int signalNumber);
};

// Listens through handlers that only pass the signal's number to a socket that the main thread's
// event loop watches. Until it is destroyed: the signals then have their usual effect again.
class UnixTerminationRequests final : public TerminationRequests
{
    Q_OBJECT
public:
    ~UnixTerminationRequests() override;
    bool listen() override;

private:
    void readSignals();

    struct Replaced
    {
        int signalNumber;
        struct sigaction previous;
    };
    QList<Replaced> m_replaced;
    int m_reader = -1;
};

// Once the program has cleaned up after `signalNumber`: ends the process by that signal, as it
// would have ended without its clean-up, so that whoever started the program (a shell) sees why
// it ended.
[[noreturn]] void endProcessBy(int signalNumber);
