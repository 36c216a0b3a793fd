/*
 * Fills the current record of a table with default values by walking through its fields and
 * choosing the value by the kind of each, with the dated kinds and bytes filled only on request.
 */
#include "programming/field_defaults.h"

#include "platform/db/table.h"
#include "programming/prg_table_layout.h"

namespace kwa::prg {

using kwa::db::Field;
using kwa::db::FieldKind;

void SetKindDefaults(kwa::db::Table &table, KindDefaults defaults)
{
    const bool dated = defaults == KindDefaults::Dated;
    // Read once before the loop, so all timestamps of one record are equal.
    const QDateTime now = dated ? Now() : QDateTime();
    for (int i = 0; i < table.fieldCount(); ++i) {
        Field f = table.field(i);
        // There is no default branch: a kind not named here would be left as it is.
        switch (f.kind()) {
        case FieldKind::Alpha:
            f.setAsString(QString());
            break;
        case FieldKind::Logical:
            f.setAsBool(false);
            break;
        case FieldKind::Short:
        case FieldKind::Long:
        case FieldKind::Number:
        case FieldKind::Money:
            f.setAsInteger(0);
            break;
        case FieldKind::Date:
            if (dated)
                f.setAsDate(QDate(1999, 1, 1));
            break;
        case FieldKind::Time:
            if (dated)
                f.setAsTime(QTime(1, 0));
            break;
        case FieldKind::Timestamp:
            if (dated)
                f.setAsDateTime(now);
            break;
        case FieldKind::Bytes:
            // The array has the field's full size, so no byte is left unset.
            if (dated)
                f.setAsBytes(QByteArray(f.size(), '\0'));
            break;
        case FieldKind::AutoInc:
        case FieldKind::Memo:
        case FieldKind::Blob:
            break;
        }
    }
}

} // namespace kwa::prg
