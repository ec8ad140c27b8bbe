#include "settings/TavixSampleQuestionAnchor.h"

#include "engine/PointerTarget.h"

TavixSampleQuestionAnchor::TavixSampleQuestionAnchor(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(false);
    setFlag(ItemHasContents, false);
    setSampleQuestionAnchorView(this);
}

TavixSampleQuestionAnchor::~TavixSampleQuestionAnchor()
{
    clearSampleQuestionAnchorView(this);
}

void TavixSampleQuestionAnchor::itemChange(ItemChange change, const ItemChangeData &data)
{
    // A page that is taken out of the window may be destroyed only later; it stops counting now.
    if (change == ItemSceneChange && !data.window)
        clearSampleQuestionAnchorView(this);
    QQuickItem::itemChange(change, data);
}
