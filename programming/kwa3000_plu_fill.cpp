/*
 * Completes item rows that have blank fields, in one pass over the table. FillBlankItems goes
 * through the names in FillBlankFields for each row, asks the caller's function for a text where a
 * field is blank, and sets it as typed text. RegisterItemDefault has the parameters such a
 * function needs and answers with the register's own values. The code in PluCode is read from the
 * row and handed on, never filled.
 */
#include "programming/kwa3000_plu_fill.h"

namespace kwa::prg {

QString NewItemDescriptor(qint64 code)
{
    // Code 42 gives "PLU00042". Code 123456 gives "PLU123456", cut to "PLU12345", so the ten codes
    // 123450 to 123459 share one descriptor.
    return (QStringLiteral("PLU") + QStringLiteral("%1").arg(code, 5, 10, QLatin1Char('0'))).left(8);
}

const QStringList &FillBlankFields()
{
    static const QStringList fields = [] {
        QStringList names;
        for (const char *name : {"ShftTyp", "Descriptor", "PriceHalo", "Tax1", "Tax2", "Tax3", "Tax4", "Preset",
                 "Inactive", "Negative", "PrintRed", "Memo", "Promo", "Disc", "Disp", "Kitchen", "Journal", "Receipt",
                 "NonAdd", "AutoGrill", "Scale", "SpItmStk", "ShftTyp1", "ShftTyp2", "ShftTyp3", "Cndmnt", "CndmntTyp",
                 "Deposit", "NegInvt", "Coupon1", "Coupon2", "Coupon3", "KpGroup", "KvGroup", "KvColor",
                 "CndmntTblChain", "PieceCnt", "RecipeNum", "PrdMxGrp1", "PrdMxGrp2", "SubGrp", "KggNum", "LinkPlu",
                 "TareWgtTbl", "MenuLkup", "Gift", "DisCat"})
            names.append(QLatin1String(name));
        return names;
    }();
    return fields;
}

QString RegisterItemDefault(const QString &field, qint64 code)
{
    static const QStringList flags {QStringLiteral("Tax1"), QStringLiteral("Tax2"), QStringLiteral("Tax3"),
        QStringLiteral("Tax4"), QStringLiteral("Inactive"), QStringLiteral("Negative"), QStringLiteral("PrintRed"),
        QStringLiteral("Memo"), QStringLiteral("Promo"), QStringLiteral("Disc"), QStringLiteral("NonAdd"),
        QStringLiteral("AutoGrill"), QStringLiteral("Scale"), QStringLiteral("SpItmStk"), QStringLiteral("ShftTyp1"),
        QStringLiteral("ShftTyp2"), QStringLiteral("ShftTyp3"), QStringLiteral("Cndmnt"), QStringLiteral("Deposit"),
        QStringLiteral("NegInvt")};
    static const QStringList setFlags {QStringLiteral("Preset"), QStringLiteral("Disp"), QStringLiteral("Kitchen"),
        QStringLiteral("Journal"), QStringLiteral("Receipt")};
    if (field == QLatin1String("Descriptor"))
        return NewItemDescriptor(code);
    if (field == QLatin1String("CndmntTyp"))
        return QStringLiteral("Table");
    if (setFlags.contains(field))
        return QStringLiteral("Yes");
    if (flags.contains(field))
        return QStringLiteral("No");
    // A name matched by none of the tests above ends here, so a Yes/No field added to
    // FillBlankFields needs an entry in one of the two lists or it is given "0".
    return QStringLiteral("0");
}

int FillBlankItems(kwa::db::Table &table, const ItemDefault &defaultOf)
{
    // The walk keeps to the primary order: a row filled in an order by one
    // of the filled fields would move ahead and leave rows behind it unseen.
    const QString order = table.indexName();
    table.setIndexName(QString());
    int filled = 0;
    for (bool more = table.first(); more; more = table.next()) {
        table.edit();
        const qint64 code = table.fieldByName(QStringLiteral("PluCode")).asInt64();
        // The texts given to this row so far.
        QList<QPair<QString, QString>> given;
        try {
            for (const QString &name : FillBlankFields()) {
                kwa::db::Field field = table.fieldByName(name);
                // The shown text decides, so a field that displays "No" or "0" counts as filled.
                if (!field.displayText().isEmpty())
                    continue;
                const QString text = defaultOf(name, code);
                field.setText(text);
                // Noted only after setText accepted the text, so the replay after a failure never
                // repeats the refused one.
                given.append({name, text});
            }
        } catch (...) {
            // The walk stops: the order the table had comes back, the row at
            // hand stays in edit mode with the texts it took.
            table.cancel();
            table.setIndexName(order);
            table.edit();
            for (const auto &[name, text] : given)
                table.fieldByName(name).setText(text);
            throw;
        }
        if (!given.isEmpty()) {
            table.post();
            // Counts rows, not fields: a row with three blanks adds one.
            ++filled;
        } else {
            table.cancel();
        }
    }
    table.setIndexName(order);
    return filled;
}

} // namespace kwa::prg
