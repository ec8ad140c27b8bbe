#pragma once

#include "platform/ScreenLayout.h"

class FakeScreenLayout final : public ScreenLayout
{
public:
    FakeScreenLayout() { ScreenLayout::setInstance(this); }
    ~FakeScreenLayout() override { ScreenLayout::setInstance(nullptr); }
    QList<QRectF> screenFrames() const override { return frames; }
    QPointF pointerPosition() const override { return pointer; }

    QList<QRectF> frames;
    QPointF pointer;
};
