/*
 * Tells whether a field's text can go to the register: an empty result accepts it, otherwise the
 * message names the first refused character. The program's layout decides whether the text is
 * tested as one ended by 0xFF.
 */
#include "programming/text_rule.h"

#include "platform/base/field_utils.h"
#include "platform/db/field.h"
#include "programming/kwa3000_keyboard.h"
#include "programming/prg_table_layout.h"
#include "registers/ecr_prg_kwa3000.h"

#include <optional>

namespace kwa::prg {

namespace {

// True for a field the register's record holds as a text ended by 0xFF.
bool EndedByFF(const tEcrPrg *prg, const QString &name)
{
    // A null program, or one without a layout, yields null here, and the field then counts as not
    // ended by 0xFF.
    if (const TableLayout *layout = LayoutOf(prg))
        for (const RecordField &f : layout->record)
            if (f.codec == Codec::TextFF && name.compare(QLatin1String(f.field), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

QString TextRefusal(const tEcrPrg *prg, const kwa::db::Field &field)
{
    const QString text = field.asString();
    // The keyboard's empty title is accepted ahead of the character test, whatever characters it
    // holds.
    if (dynamic_cast<const ::tEcrPrgKwa3000Kbrd *>(prg) && text == tEcrPrgKwa3000Kbrd::EmptyTitle
        && field.name().compare(QStringLiteral("Title"), Qt::CaseInsensitive) == 0)
        return QString();
    const std::optional<char32_t> refused = tEcrPrgKwa3000::FirstTextRefused(text, EndedByFF(prg, field.name()));
    return refused ? kwa::CharacterRefusal(field.name(), *refused) : QString();
}

} // namespace kwa::prg
