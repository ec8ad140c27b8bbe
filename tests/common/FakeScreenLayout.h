/*
 * A hand-set screen layout for tests: it installs itself as the ScreenLayout instance while it
 * lives, clears it when destroyed, and answers every query from the public fields a test fills in.
 */
#pragma once

#include "platform/ScreenLayout.h"

class FakeScreenLayout final : public ScreenLayout
{
public:
    FakeScreenLayout() { ScreenLayout::setInstance(this); }
    ~FakeScreenLayout() override { ScreenLayout::setInstance(nullptr); }
    QList<QRectF> screenFrames() const override { return frames; }
    QPointF pointerPosition() const override { return pointer; }
    QList<int> xScreens() const override
    {
        // With frameXScreens empty this gives one zero per frame, so two frames give {0, 0}; once
        // filled, the list is returned as it stands.
        return frameXScreens.isEmpty() ? QList<int>(frames.size(), 0) : frameXScreens;
    }
    int pointerXScreen() const override { return pointerScreen; }
    int xScreenOf(const QWindow *) const override { return windowScreen; }

    QList<QRectF> frames;
    QPointF pointer;
    QList<int> frameXScreens; // empty: every frame on X screen 0
    int pointerScreen = 0;
    int windowScreen = 0;
};
