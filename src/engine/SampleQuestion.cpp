/*
 * Holds the sample question's four options in one function-local static list, built once on first
 * call; answer() formats the entry at correctOption from that same list.
 */
#include "engine/SampleQuestion.h"

namespace SampleQuestion {

const QList<Option> &options()
{
    static const QList<Option> list{
        {QStringLiteral("A"), QStringLiteral("echo")},
        {QStringLiteral("B"), QStringLiteral("print")},
        {QStringLiteral("C"), QStringLiteral("console.log")},
        {QStringLiteral("D"), QStringLiteral("printf")},
    };
    return list;
}

QString answer()
{
    const Option &option = options().at(correctOption);
    return option.letter + QStringLiteral(". ") + option.text;
}

} // namespace SampleQuestion
