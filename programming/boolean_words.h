#pragma once

#include "platform/base/exception.h"
#include "platform/db/field.h"

#include <QString>

namespace kwa::prg {

// Shows a Boolean field as one of two words and takes a typed text back: a
// blank text empties the field; the word or "True" (without regard to case,
// as typed or both trimmed, so that a word padded with a space is also
// found when typed without it) sets it, the other word or "False" clears it.
// Any other text is refused with an Exception naming the field and the two
// words.
inline void BooleanWords(kwa::db::Field field, const QString &yes, const QString &no)
{
    field.setOnGetText([yes, no](const kwa::db::Field &f, bool) {
        return f.isNull() ? QString() : (f.asBool() ? yes : no);
    });
    field.setOnSetText([yes, no](kwa::db::Field &f, const QString &text) {
        const auto is = [&text](const QString &word) {
            return text.compare(word, Qt::CaseInsensitive) == 0
                || text.trimmed().compare(word.trimmed(), Qt::CaseInsensitive) == 0;
        };
        if (text.trimmed().isEmpty())
            f.clear();
        else if (is(yes) || is(QStringLiteral("True")))
            f.setAsBool(true);
        else if (is(no) || is(QStringLiteral("False")))
            f.setAsBool(false);
        else
            throw Exception(QStringLiteral("'%1' is not a valid value for field '%2' (%3 or %4)")
                                .arg(text, f.name(), yes.trimmed(), no));
    });
}

} // namespace kwa::prg
