#include "platform/base/exception.h"
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "programming/boolean_words.h"
#include "programming/prg_table_layout.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <memory>

// A Boolean field shown and typed as two words, on a real table: the item
// table's words and the condiment table's word padded with a space.

namespace {

using kwa::db::Table;

TEST(BooleanWords, ShowsTheWordsAndTakesThemBackAsTyped)
{
    std::shared_ptr<kwa::db::Database> db = kwa::db::Database::openInMemory();
    kwa::db::TableDef def;
    def.name = QStringLiteral("Words");
    def.fields = {kwa::prg::Logical(QStringLiteral("Done")), kwa::prg::Logical(QStringLiteral("Mult"))};
    db->createTable(def);
    Table table(db, def.name);
    table.open();
    kwa::db::Field done = table.fieldByName(QStringLiteral("Done"));
    kwa::db::Field mult = table.fieldByName(QStringLiteral("Mult"));
    kwa::prg::BooleanWords(done, QStringLiteral("Done "), QStringLiteral("Not Done"));
    kwa::prg::BooleanWords(mult, QStringLiteral("Yes"), QStringLiteral("No"));
    table.append();

    // The typed text, and what the field then holds: "-" for empty.
    const struct
    {
        kwa::db::Field *field;
        const char *typed;
        const char *held;
        const char *shown;
    } cases[] = {
        {&done, "Done ", "true", "Done "},
        {&done, "done", "true", "Done "},
        {&done, "  DONE", "true", "Done "},
        {&done, "not done", "false", "Not Done"},
        {&done, "True", "true", "Done "},
        {&done, " false ", "false", "Not Done"},
        {&done, "", "-", ""},
        {&mult, "yes", "true", "Yes"},
        {&mult, " No ", "false", "No"},
        {&mult, "   ", "-", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        c.field->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(c.field->isNull() ? QStringLiteral("-") : QString::fromLatin1(c.field->asBool() ? "true" : "false"),
            QString::fromLatin1(c.held));
        EXPECT_EQ(c.field->displayText(), QString::fromLatin1(c.shown));
    }

    // Any other text is refused and the field keeps its value.
    done.setText(QStringLiteral("Done"));
    try {
        done.setText(QStringLiteral("Maybe"));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'Maybe' is not a valid value for field 'Done' (Done or Not Done)"));
    }
    EXPECT_TRUE(done.asBool());
    table.cancel();
    table.close();
}

} // namespace
