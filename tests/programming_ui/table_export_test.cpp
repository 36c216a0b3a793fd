#include "programming/kwa3000_keyboard.h"
#include "programming/prg_table_layout.h"
#include "programming_ui/program_windows.h"
#include "registers/ecr_prg_kwa3000.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <algorithm>
#include <vector>

// Every program table of every firmware, holding what the register and the
// windows leave in it, goes out by its window's Export and comes back by its
// Import unchanged, and then sends the same blocks as before. The texts are
// those the register's codec makes of bytes a register sends, its control
// bytes among them; the keyboard tables' titles are cleared, full and null
// as the designer leaves them. (The table backup test covers the same round
// over new tables without the windows' checks.)

namespace {

using kwa::prg::Codec;

// The bytes a register may send in a text field that the codec gives back
// as they came: all but the digits' bytes 0 to 9 and "0" to "9" (TextDigits
// fields send digits as 0 to 9, others as "0" to "9") and "<", ">" (sent as
// the register's 0E and 0F); 0xFF ends a TextFF field.
std::vector<uint8_t> RegisterTextBytes(bool endedByFF)
{
    std::vector<uint8_t> bytes;
    for (int b = 0x0A; b <= 0xFF; ++b)
        if (!(b >= '0' && b <= '9') && b != '<' && b != '>' && !(endedByFF && b == 0xFF))
            bytes.push_back(uint8_t(b));
    return bytes;
}

class TableExportTest : public ProgramWindowTest
{
protected:
    // Gives every row's text fields of the register's record the text the
    // codec makes of register bytes (each row from another start in the
    // bytes), and the keyboard's titles cleared, full and null in turn.
    // A register number the window and the register take: a new table's
    // all-zero row holds none.
    static void GiveARegisterNumber(tEcrPrg &prg)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        for (bool more = table->first(); more; more = table->next()) {
            kwa::db::Field reg = table->findField(QStringLiteral("Reg Num"));
            if (!reg.isValid() || reg.asFloat() != 0)
                break;
            table->edit();
            reg.setAsFloat(1);
            table->post();
        }
        table->close();
    }

    static void FillAsTheRegisterAndTheWindowsLeaveIt(tEcrPrg &prg)
    {
        const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(&prg);
        auto *codec = dynamic_cast<tEcrPrgKwa3000 *>(&prg);
        const bool keyboard = dynamic_cast<kwa::prg::tEcrPrgKwa3000Kbrd *>(&prg) != nullptr;
        if (!layout || !codec)
            return;
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        int row = 0;
        for (bool more = table->first(); more; more = table->next(), ++row) {
            table->edit();
            for (const kwa::prg::RecordField &f : layout->record) {
                if (f.codec != Codec::Text && f.codec != Codec::TextFF && f.codec != Codec::TextDigits)
                    continue;
                const bool ff = f.codec == Codec::TextFF;
                const std::vector<uint8_t> pool = RegisterTextBytes(ff);
                TRecBuffer buffer {};
                const int length = ff ? f.width - 1 : f.width;
                for (int i = 0; i < length; ++i)
                    buffer[size_t(i)] = pool[size_t(row * 7 + i) % pool.size()];
                if (ff)
                    buffer[size_t(length)] = 0xFF;
                const QString text = ff ? codec->DecodeTextFF(buffer, 0, f.width) : codec->DecodeText(buffer, 0, f.width);
                table->fieldByName(QLatin1String(f.field)).setAsString(text);
                // The text goes back to the register as the bytes it came in
                // (it holds no digits, which a TextDigits field sends apart).
                TRecBuffer back {};
                if (ff)
                    codec->EncodeTextFF(back, 0, f.width, text);
                else
                    codec->EncodeText(back, 0, f.width, text);
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + f.width, back.begin())) << f.field;
            }
            if (keyboard) {
                kwa::db::Field title = table->fieldByName(QStringLiteral("Title"));
                if (row % 3 == 0)
                    title.setAsString(kwa::prg::tEcrPrgKwa3000Kbrd::EmptyTitle);
                else if (row % 3 == 1)
                    title.setAsString(QStringLiteral("\"Full\", <title> \u20AC\u00FF\u0081 ")
                                          .leftJustified(50, QLatin1Char('w')));
                else
                    title.clear();
            }
            table->post();
        }
        table->close();
    }

    // The blocks the table sends; none when it sends nothing or cannot.
    std::optional<QList<QByteArray>> Sent(tEcrPrg &prg)
    {
        if (!(prg.PrgCapSet() & EcrPrgSend))
            return std::nullopt;
        try {
            return Send(prg);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
};

TEST_F(TableExportTest, EveryTableTakesBackItsOwnExportOfWhatTheRegisterAndTheWindowsLeave)
{
    int tables = 0;
    int keyboards = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            prg->SetTablePrefix(firmware->Name());
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            if (!(prg->PrgCapSet() & EcrPrgMaint) || !PrgWindowRegistered(prg->MaintFormClass().Name()))
                continue;
            GiveARegisterNumber(*prg);
            const bool sendsClean = Sent(*prg).has_value();
            FillAsTheRegisterAndTheWindowsLeaveIt(*prg);
            const QList<QVariantMap> before = Rows(*prg);
            qsizetype said = answers.messages().size();
            const std::optional<QList<QByteArray>> sentBefore = Sent(*prg);
            EXPECT_EQ(sentBefore.has_value(), sendsClean);
            EXPECT_EQ(answers.messages().mid(said), QStringList());

            prg->OpenTable(table);
            window = CreatePrgWindow(prg->MaintFormClass().Name(), nullptr, prg, table, nullptr);
            ASSERT_NE(window, nullptr);
            said = answers.messages().size();
            window->ExportTable();
            window->ImportTable(QStringLiteral("Import failed"));
            const QStringList told = answers.messages().mid(said);
            window.reset();
            table->close();
            table = nullptr;
            ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(told[0].startsWith(QStringLiteral("Data exported to "))) << told[0].toStdString();
            EXPECT_EQ(Rows(*prg), before);
            if (sentBefore) {
                EXPECT_EQ(Sent(*prg), sentBefore);
            }
            ++tables;
            keyboards += dynamic_cast<kwa::prg::tEcrPrgKwa3000Kbrd *>(prg) != nullptr;
        }
    }
    EXPECT_GT(tables, 100);
    EXPECT_GT(keyboards, 0);
}

} // namespace
