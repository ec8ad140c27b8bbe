#pragma once

#include "engine/OpenAIClient.h"

#include <QPointF>

class QQuickItem;

// Where the pointer is now: the display under it (numbered from 1, primary first, the capture
// tool's numbering), the position on that display as fractions from its left and top edges, and
// whether it rests on the settings view's sample question. A pointer outside every screen gives
// display 1 at its centre.
OpenAIClient::CaptureTarget pointerTarget();

// Whether `globalPoint` (Qt's global coordinates) lies on the visible, uncovered part of the
// sample question's anchor item.
bool isPointerOnSampleQuestion(QPointF globalPoint);

// The sample question's anchor item, published by the settings view. The slot is weak: an item
// that is destroyed reads as none. Main thread only.
QQuickItem *sampleQuestionAnchorView();
void setSampleQuestionAnchorView(QQuickItem *item);
// Empties the slot, but only while it still holds `item`.
void clearSampleQuestionAnchorView(QQuickItem *item);
