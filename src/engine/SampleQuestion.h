#pragma once

#include <QList>
#include <QString>

// The quiz card of the settings' Mode page, which the answer client answers locally when the
// pointer rests on it. The card's options and the local answer come from here, so the two cannot
// drift apart.
namespace SampleQuestion {

struct Option
{
    QString letter;
    QString text;
};

// The answer options in display order.
const QList<Option> &options();
// The index in options() of the correct option.
inline constexpr qsizetype correctOption = 1;
// The local answer: the correct option's letter, a full stop, a space and its text ("B. print").
QString answer();

} // namespace SampleQuestion
