#pragma once

#include <QQuickItem>

// The invisible item behind the Mode page's sample question, covering the whole white card. While
// it is part of the window's content it is the one the answer engine looks for under the pointer
// (sampleQuestionAnchorView()): Enter over it is answered locally. It takes no mouse, hover or
// touch input, so whatever lies in front of or behind it behaves as if it were not there.
class TavixSampleQuestionAnchor : public QQuickItem
{
    Q_OBJECT

public:
    // Made: published at once, replacing any earlier anchor.
    explicit TavixSampleQuestionAnchor(QQuickItem *parent = nullptr);
    // Removed: the slot is emptied only while it still holds this anchor, so that a newer one,
    // made before this one goes, stays published.
    ~TavixSampleQuestionAnchor() override;

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
};
