#pragma once

#include <QObject>
#include <QPointer>

#include <initializer_list>

// Points `held` at `source` and has `receiver` emit `changed` whenever one of `changeSignals` of it fires;
// the source held before is no longer heard. False, and nothing done, when `source` is held already.
template <typename Source, typename Receiver>
bool followModel(QPointer<Source> &held, Source *source, Receiver *receiver, void (Receiver::*changed)(),
                 std::initializer_list<void (Source::*)()> changeSignals)
{
    if (held == source)
        return false;
    if (held)
        QObject::disconnect(held, nullptr, receiver, nullptr);
    held = source;
    if (source) {
        for (auto signal : changeSignals)
            QObject::connect(source, signal, receiver, changed);
    }
    return true;
}
