#pragma once

#include "platform/UrlOpener.h"

#include <QList>

// Records the addresses it is asked to open instead of opening them; installs itself while it lives.
class RecordingUrlOpener final : public UrlOpener
{
public:
    RecordingUrlOpener() { UrlOpener::setInstance(this); }
    ~RecordingUrlOpener() override { UrlOpener::setInstance(nullptr); }

    bool open(const QUrl &url) override
    {
        opened.append(url);
        return accepts;
    }

    bool accepts = true; // false: the desktop refuses every address

    QList<QUrl> opened;
};
