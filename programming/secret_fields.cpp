/*
 * Decides by table and field name whether a value is secret, and puts asterisks in place of its
 * text where it is shown. One list of name pairs drives the lookups, so a pair added there reaches
 * exports and displayed fields alike. The masking works on a copy of the text and writes nothing
 * to the table.
 */
#include "programming/secret_fields.h"

#include "platform/db/table.h"

namespace kwa::prg {

namespace {

constexpr int VisibleDigits = 4;

// Entries carry the bare table name, since the lookups strip the prefix before they compare.
struct Secret
{
    const char *table;
    const char *field;
};
const Secret Secrets[] = {{"EciBiwHoq7533ICqjc", "System Password"}, {"EcrPrgKwa3000Employee", "SS Num"}};

// "Default.EciBiwHoq7533ICqjc" and "EciBiwHoq7533ICqjc" name the same table.
QString Bare(const QString &tableName)
{
    // Cuts at the first dot only: "A.B.C" gives "B.C".
    const int dot = tableName.indexOf(QLatin1Char('.'));
    return dot >= 0 ? tableName.mid(dot + 1) : tableName;
}

} // namespace

bool IsSecretField(const QString &tableName, const QString &fieldName)
{
    const QString table = Bare(tableName);
    for (const Secret &s : Secrets)
        if (table.compare(QLatin1String(s.table), Qt::CaseInsensitive) == 0
            && fieldName.compare(QLatin1String(s.field), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList SecretFields(const QString &tableName)
{
    const QString table = Bare(tableName);
    QStringList fields;
    for (const Secret &s : Secrets)
        if (table.compare(QLatin1String(s.table), Qt::CaseInsensitive) == 0)
            fields.append(QLatin1String(s.field));
    return fields;
}

QString MaskSecret(const QString &text)
{
    if (text.isEmpty())
        return text;
    // A four-character secret (the password) is masked whole.
    const int visible = text.size() > VisibleDigits ? VisibleDigits : 0;
    // The length is kept: "12345" gives one asterisk and "2345". With visible at 0, right(0) adds
    // nothing.
    return QString(text.size() - visible, QLatin1Char('*')) + text.right(visible);
}

QString ExportText(kwa::db::Table &table, const QString &tableName, int field)
{
    kwa::db::Field f = table.field(field);
    const QString text = f.asString();
    return IsSecretField(tableName, f.name()) ? MaskSecret(text) : text;
}

void MaskSecretFields(kwa::db::Table &table, const QString &tableName)
{
    for (int i = 0; i < table.fieldCount(); ++i) {
        kwa::db::Field field = table.field(i);
        if (!IsSecretField(tableName, field.name()))
            continue;
        // The handler captures nothing, so it does not depend on this call's variables. With
        // display false it returns the plain text, so an editor does not start from asterisks.
        field.setOnGetText([](const kwa::db::Field &f, bool display) {
            return display ? MaskSecret(f.asString()) : f.asString();
        });
    }
}

} // namespace kwa::prg
