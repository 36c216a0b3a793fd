/*
 * Fills a table with awkward code page texts, backs it up, empties it, restores it and compares
 * the stored rows, one round for each candidate first text. The caller's backup must work on the
 * same database as db, since the rows are written and compared through db. Messages it shows must
 * reach answers, which has to stay empty throughout. A failed ASSERT leaves only this helper, so
 * the caller runs on after it.
 */
#pragma once

#include "core/code_page.h"
#include "core/kdb_backup.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "platform/ui/test_answers.h"
#include "tests/support/stored_rows.h"

#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

// A table whose first column is a text: its backup's first bytes are those
// of its first text, whatever they are.
inline void BackUpAndRestoreAnyTexts(const std::shared_ptr<kwa::db::Database> &db, TKDBBackup &backup,
    kwa::ui::TestAnswers &answers)
{
    kwa::db::TableDef def;
    def.name = QStringLiteral("Names");
    def.fields = {{QStringLiteral("Name"), kwa::db::FieldKind::Alpha, 200}, {QStringLiteral("Number"), kwa::db::FieldKind::Long},
        {QStringLiteral("Note"), kwa::db::FieldKind::Alpha, 200}};
    db->createTable(def);
    QByteArray low;
    QByteArray high;
    // The two halves together cover each byte value from 0 to 255 once.
    for (int b = 0; b < 128; ++b) {
        low += char(b);
        high += char(b + 128);
    }
    QStringList texts;
    for (const char c : {'\0', '\1', '\2'}) {
        texts << QString(QChar(c)) + QStringLiteral("first") << QStringLiteral("mid") + QChar(c) + QStringLiteral("dle")
              << QStringLiteral("last") + QChar(c);
    }
    texts << FromCp1252(low) << FromCp1252(high) << FromCp1252(high + low);
    // First texts that start as the marks of Unicode texts do in the code page.
    const QStringList firsts {QString(QChar(0)) + QStringLiteral("zero"), QStringLiteral("\u00FF\u00FEx"),
        QStringLiteral("\u00FE\u00FFx"), QStringLiteral("\u00EF\u00BB\u00BFx"), QStringView(u"\u0000\u0000\u00FE\u00FFx", 5).toString(),
        FromCp1252(low), FromCp1252(high)};
    for (const QString &first : firsts) {
        SCOPED_TRACE(first.toUtf8().toHex().toStdString());
        db->emptyTable(QStringLiteral("Names"));
        {
            // The inner block ends the table object's life before the rows are read and backed up.
            kwa::db::Table t(db, QStringLiteral("Names"));
            t.open();
            int number = 0;
            for (const QString &text : QStringList {first} + texts) {
                t.append();
                t.fieldByName(QStringLiteral("Name")).setAsString(text);
                t.fieldByName(QStringLiteral("Number")).setAsInteger(++number);
                // Number has already been raised here, so row 1 takes texts[1]; with 12 texts, row
                // 12 wraps to texts[0] and row 13 to texts[1].
                t.fieldByName(QStringLiteral("Note")).setAsString(texts[number % texts.size()]);
                t.post();
            }
        }
        const auto before = StoredRows(db, QStringLiteral("Names"));
        ASSERT_EQ(before.size(), texts.size() + 1);
        ASSERT_EQ(before[0][0].toString(), first);
        backup.BackupTable(QStringLiteral("Names"), QStringLiteral("Names"));
        // Emptied so that the rows compared below can only have come from the restore.
        db->emptyTable(QStringLiteral("Names"));
        ASSERT_TRUE(backup.RestoreTable(QStringLiteral("Names"), QStringLiteral("Names")))
            << answers.messages().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(StoredRows(db, QStringLiteral("Names")), before);
        EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(QLatin1Char('|')).toStdString();
    }
}

