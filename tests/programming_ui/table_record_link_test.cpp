/*
 * Types values into the program windows, presses OK, and checks both the stored rows and the bytes
 * built from them. A fixture holds the one open window and its table; EditInWindow opens both,
 * runs the test's edits and closes both again, so the rows can then be read, encoded and sent.
 * Some tests compare only the first record before a full round trip over the link. Others play
 * altered or self-made blocks as the register's own data, receive them, and expect the same bytes
 * back. The link has to be started before a program is sent or received, and stopped before the
 * next round begins.
 */
#include "core/code_page.h"
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/program_windows.h"
#include "registers/ecr_kwa3000.h"
#include "registers/work_file.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>

// The tables of the register windows edited in their windows, then sent to
// the register simulator over a pseudo-terminal and received back: the first
// record of the block sent is compared with a hand-worked one, the block the
// simulator stored with the block written, and the rows received with the
// rows sent.

namespace {

using kwa::db::Table;

// Keeps the open window and its table as members rather than locals, so that TearDown can still
// release them when a fatal assertion leaves EditInWindow or a test early.
class TableRecordLinkTest : public ProgramLinkTest
{
protected:
    // This static function hides the base one, so the base setup has to be called by hand. The
    // windows are registered once for the suite, ahead of the first CreatePrgWindow, which asks
    // for them by class name.
    static void SetUpTestSuite()
    {
        ProgramLinkTest::SetUpTestSuite();
        RegisterProgramWindows();
    }

    void TearDown() override
    {
        // The window was created on the table, so it is destroyed before the table is closed, and
        // both go before the base class takes down the rest. After a completed EditInWindow both
        // pointers are null and these steps do nothing.
        window.reset();
        if (table)
            table->close();
        ProgramLinkTest::TearDown();
    }

    // The simulator sends these blocks as the register's program.
    void Serve(const tEcrPrg &prg, const QList<QByteArray> &blocks)
    {
        // The file name carries the program code as two upper-case hex digits: a code of 10
        // becomes "0A", hence prg_0A.blocks. The tests build the name of the simulator's stored
        // file in the same way.
        const QString code = QString::number(prg.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        TWorkFile file(QDir(simData).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
        file.Create();
        // The number of blocks is written ahead of the blocks themselves, so it must match the
        // loop that follows.
        file.WriteCount(int32_t(blocks.size()));
        for (const QByteArray &block : blocks)
            file.WriteBlock(block);
        file.Close();
    }

    // Opens the table's window (the record window of a grid table) on its
    // first row, lets `edit` work in it and presses OK.
    template<class W> void EditInWindow(tEcrPrg &prg, const std::function<void(W &)> &edit)
    {
        // OpenTable sets the member `table`, which the window is then created on.
        prg.OpenTable(table);
        // The window gets no parent, so the unique_ptr is its sole owner.
        window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
        ASSERT_NE(window, nullptr);
        window->show();
        // W is either the window itself or, for a table shown as a grid, the record window behind
        // it. In the second case the Detail button has to be pressed first, and DetailWindow is
        // asked for the result afterwards.
        W *w = dynamic_cast<W *>(window.get());
        if (!w) {
            auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(window.get());
            ASSERT_NE(grid, nullptr);
            grid->btnDetailClick();
            w = dynamic_cast<W *>(grid->DetailWindow());
        }
        // A fatal assertion returns from this function only. The calling test goes on unless it
        // checks for the failure itself, and window and table stay set for TearDown.
        ASSERT_NE(w, nullptr);
        // A fatal assertion inside `edit` likewise ends just the callback, so OK is still pressed
        // after it.
        edit(*w);
        w->btnOKClick(w->btnOK);
        // `w` must not be used from here on. The window goes first because it works on the table
        // closed next.
        window.reset();
        table->close();
        // Null tells TearDown that no table is left to close.
        table = nullptr;
    }

    // Being static, this can be called from the edit callbacks that capture nothing.
    static void Type(QLineEdit *edit, const QString &text) { TypeInto(edit, text); }

    // The first record of the first block the table sends.
    QByteArray FirstRecord(tEcrPrg &prg)
    {
        const QList<QByteArray> blocks = Send(prg);
        // The two bytes ahead of the first record are skipped. If nothing was sent the result is
        // empty, so the caller's comparison fails instead of indexing an empty list.
        return blocks.isEmpty() ? QByteArray() : blocks[0].mid(2, prg.PrgRecSize());
    }

    std::unique_ptr<TFrmEcrPrgMnt> window;
    // Closed by this fixture but not deleted by it; null while no table is open.
    Table *table = nullptr;
};

// A text field takes what the register's field holds, printable code page
// 1252 characters: a pasted character beyond it is refused naming the field
// and the character, and what is taken reaches the register byte for byte
// (read back from the simulator). A stored text with another character
// stops the send, naming the field.
TEST_F(TableRecordLinkTest, TextReachesTheRegisterAsTyped)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &polling = Program(ecr, QStringLiteral("tEcrPrgKwa3000Polling"));
    // The row as it stands before any editing; each refused text must leave its descriptor
    // unchanged.
    const QVariantMap before = Rows(polling).value(0);
    // Each case pairs the pasted text with the character as the message should show it. The emoji
    // takes two UTF-16 units but must be reported as the single code point U+1F600, and the tab,
    // having no visible form, by its number alone.
    const struct
    {
        const char16_t *pasted;
        const char *character;
    } refused[] = {{u"A\U0001F600B", "\"\U0001F600\" (U+1F600)"}, {u"AB\tCD", "U+0009"}, {u"\u4E2D", "\"\u4E2D\" (U+4E2D)"}};
    EditInWindow<TFrmEcrKwa3000Polling>(polling, [&](TFrmEcrKwa3000Polling &w) {
        // Focus belongs to the active window. Without one, QApplication::focusWidget() could be
        // null and the key events below would have no target.
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        for (const auto &c : refused) {
            SCOPED_TRACE(c.character);
            w.edtDescriptor->setFocus();
            // Selecting everything makes the paste replace the text left over from the previous
            // case.
            w.edtDescriptor->selectAll();
            QApplication::clipboard()->setText(QString::fromUtf16(c.pasted));
            QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
            // The paste itself goes in unaltered; the refusal is expected only at the Ctrl+S
            // below.
            ASSERT_EQ(w.edtDescriptor->text(), QString::fromUtf16(c.pasted)) << answers.messages().join(QLatin1Char('|')).toStdString();
            // Messages pile up over the whole test, so their number is noted here and only the
            // later ones are compared.
            const qsizetype said = answers.messages().size();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
            EXPECT_EQ(answers.messages().mid(said),
                QStringList {QStringLiteral("The field \"Descriptor\" cannot hold the character %1: it takes "
                                            "printable Windows-1252 characters only.")
                                 .arg(QString::fromUtf8(c.character))});
            EXPECT_EQ(QApplication::focusWidget(), w.edtDescriptor);
            // A second Table on the same data reads what is really stored, without moving the
            // window's own table or relying on what it holds in edit.
            kwa::db::Table cursor(table->database(), table->tableName());
            cursor.open();
            ASSERT_TRUE(cursor.first());
            EXPECT_EQ(cursor.fieldByName(QStringLiteral("Descriptor")).value(),
                before.value(QStringLiteral("Descriptor")));
        }
        // The field still holds the last refused text, which has to be replaced before
        // EditInWindow presses OK.
        w.edtDescriptor->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("A\u20AC<B>\u00E9"));
        QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    });

    start(ecr);
    const QString code = QString::number(polling.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QString stored = QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code));
    link->SendProgram(&polling);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    EXPECT_EQ(Rows(polling).value(0).value(QStringLiteral("Descriptor")).toString().trimmed(),
        QStringLiteral("A\u20AC<B>\u00E9"))
        << answers.messages().join(QLatin1Char('|')).toStdString();
    const QList<QByteArray> arrived = BlocksOf(stored);
    ASSERT_FALSE(arrived.isEmpty());
    // The euro sign goes as 80 and the accented e as E9, while the angle brackets go as 0E and 0F
    // rather than their ASCII codes. Ten spaces fill up the 16 bytes compared, which is why the
    // row above is trimmed before its comparison.
    EXPECT_EQ(arrived[0].mid(2, 16).toHex(' '), Hex("41 80 0E 42 0F E9 20202020202020202020").toHex(' '));

    // A character stored by other means than the window that the register
    // cannot take back stops the send: U+0001 would go as the byte 01, which
    // the register reads as the digit 1.
    EditRow(polling, 0, {{QStringLiteral("Descriptor"), QStringLiteral("A\x01" "B")}});
    const qsizetype said = answers.messages().size();
    link->SendProgram(&polling);
    EXPECT_NE(result(), MpmSuccessfull);
    const QString message = answers.messages().mid(said).join(QLatin1Char('\n'));
    EXPECT_TRUE(message.contains(QStringLiteral("\"Descriptor\" cannot hold the character U+0001")))
        << message.toStdString();
    // The file still holds the blocks of the earlier, successful send, so the refused one stored
    // nothing over them.
    EXPECT_EQ(BlocksOf(stored), arrived);
}

// A text the register sends with control bytes (0x81, 0x1B, 0x7F and the
// others no character of the code page prints) is stored as those characters
// and goes back to the register byte for byte: as it came, after the table's
// Export and Import in its window, and after the user typed on in the field
// (what the field held was not typed, so it is not refused).
TEST_F(TableRecordLinkTest, TextTheRegisterSentGoesBackByteForByte)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &polling = Program(ecr, QStringLiteral("tEcrPrgKwa3000Polling"));
    const QString code = QString::number(polling.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QByteArray sent = Hex("41 81 1B 7F 0A 0D 8D 8F 90 9D 10 1F FF 7E FD 42 43 44"); // all 18 bytes
    QList<QByteArray> served = Send(polling);
    ASSERT_FALSE(served.isEmpty());
    // The descriptor starts after the block's first two bytes. Replacing 18 bytes with 18 keeps
    // the block's length and leaves the other fields where they were.
    served[0].replace(2, sent.size(), sent);
    Serve(polling, served);
    // One character per byte, so the expected text is 18 characters long and its last one, D, is
    // what gets replaced further down.
    QString text;
    for (const char byte : sent)
        text += Cp1252ToChar(uint8_t(byte));
    const QString stored = QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code));
    // Sends the table and expects the served blocks back, with `descriptor` in place of the first
    // record's text. It needs a started link. Its fatal assertions leave only the lambda, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const auto sendsBack = [&](const QByteArray &descriptor) {
        // Without the removal, a file from an earlier send could pass for the result of this one.
        QFile::remove(stored);
        const qsizetype said = answers.messages().size();
        link->SendProgram(&polling);
        ASSERT_EQ(result(), MpmSuccessfull)
            << progress.toPlainText().toStdString() << answers.messages().mid(said).join(QLatin1Char('|')).toStdString();
        const QList<QByteArray> arrived = BlocksOf(stored);
        ASSERT_EQ(arrived.size(), served.size());
        EXPECT_EQ(arrived[0].mid(2, sent.size()).toHex(' '), descriptor.toHex(' '));
        // Only the first block has its descriptor swapped in the expectation; the others must
        // match as served. The two leading bytes of each block are left out of the comparison.
        for (int i = 0; i < arrived.size(); ++i)
            EXPECT_EQ(arrived[i].mid(2).toHex(' '), (i == 0 ? QByteArray(served[i]).replace(2, descriptor.size(), descriptor)
                                                         : served[i]).mid(2).toHex(' ')) << "block " << i + 1;
    };

    start(ecr);
    link->GetProgram(&polling);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QVariantMap> received = Rows(polling);
    ASSERT_FALSE(received.isEmpty());
    EXPECT_EQ(received[0].value(QStringLiteral("Descriptor")).toString(), text);
    ASSERT_NO_FATAL_FAILURE(sendsBack(sent));

    // Export and Import in the table's window.
    polling.OpenTable(table);
    window = CreatePrgWindow(polling.MaintFormClass().Name(), nullptr, &polling, table, nullptr);
    ASSERT_NE(window, nullptr);
    window->show();
    const qsizetype said = answers.messages().size();
    window->ExportTable();
    window->ImportTable(QStringLiteral("Import failed"));
    const QStringList told = answers.messages().mid(said);
    // The export reports one message, so a total of one also shows that the import reported none.
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("Data exported to "))) << told[0].toStdString();
    window.reset();
    table->close();
    EXPECT_EQ(Rows(polling), received);
    ASSERT_NO_FATAL_FAILURE(sendsBack(sent));

    // Typing on in the field: its last character replaced by a letter.
    EditInWindow<TFrmEcrKwa3000Polling>(polling, [&](TFrmEcrKwa3000Polling &w) {
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.edtDescriptor->setFocus();
        // The cursor goes behind the 18th character, so Backspace removes the D and Z takes its
        // place. Tab then moves the focus out of the field before OK is pressed.
        w.edtDescriptor->setCursorPosition(int(text.size()));
        QTest::keyClick(w.edtDescriptor, Qt::Key_Backspace);
        QTest::keyClicks(w.edtDescriptor, QStringLiteral("Z"));
        QTest::keyClick(w.edtDescriptor, Qt::Key_Tab);
    });
    // The count was taken before the export, so one message is skipped. The rest covers the
    // import, the send after it and the typing, none of which may report anything.
    EXPECT_EQ(answers.messages().mid(said + 1), QStringList());
    EXPECT_EQ(Rows(polling).value(0).value(QStringLiteral("Descriptor")).toString(), text.chopped(1) + u'Z');
    // Only the last byte differs now: 44 becomes 5A.
    ASSERT_NO_FATAL_FAILURE(sendsBack(QByteArray(sent).replace(sent.size() - 1, 1, "Z")));
}

TEST_F(TableRecordLinkTest, PollingAndTimeActivation)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &polling = Program(ecr, QStringLiteral("tEcrPrgKwa3000Polling"));
    EditInWindow<TFrmEcrKwa3000Polling>(polling, [](TFrmEcrKwa3000Polling &w) {
        Type(w.edtDescriptor, QStringLiteral("NIGHT"));
        w.dtpTime->setTime(QTime(23, 30));
        // The boxes are clicked only when they differ from the wanted state, so the result does
        // not depend on how the stored row began.
        if (w.chkNoPrePoll->isChecked())
            w.chkNoPrePoll->click();
        if (!w.chkPrint->isChecked())
            w.chkPrint->click();
        // All levels go to index 0 first, so that just the three set below show up in the record:
        // index 1 at the first and 2 at the fourth and tenth give 01 00 00 02 00 00 00 00 00 02.
        for (QComboBox *level : w.cbxLevels)
            level->setCurrentIndex(0);
        w.cbxLevels[0]->setCurrentIndex(1);
        w.cbxLevels[3]->setCurrentIndex(2);
        w.cbxLevels[9]->setCurrentIndex(2);
    });
    // The name is filled with spaces to 18 bytes, 23:30 goes as the digits 23 30, and Print on
    // with NoPrePoll off gives the byte 01.
    EXPECT_EQ(FirstRecord(polling).toHex(' '),
        Hex("4E49474854202020202020202020202020 20 2330 01 01000002000000000002 000000000000").toHex(' '));

    tEcrPrg &activate = Program(ecr, QStringLiteral("tEcrPrgKwa3000TimeActivate"));
    EditInWindow<TFrmEcrPrgKwa3000TimeActivateFm>(activate, [](TFrmEcrPrgKwa3000TimeActivateFm &w) {
        Type(w.edtFunctionCode, QStringLiteral("12"));
        // Both boxes are brought to off first, so the single click on chkDisableStop below surely
        // turns it on.
        for (QCheckBox *box : {w.chkDisableStart, w.chkDisableStop})
            if (box->isChecked())
                box->click();
        w.dtpStartTime->setTime(QTime(11, 0));
        w.chkDisableStop->click();
        Type(w.edtEvery, QStringLiteral("15"));
        w.findChild<QCheckBox *>(QStringLiteral("chkMonday"))->click();
    });
    // Code 12 goes as 00 12, Monday as 02 and 11:00 as 11 00. The disabled stop time is sent as 99
    // 99, and the interval of 15 as 00 15.
    EXPECT_EQ(FirstRecord(activate).toHex(' '), Hex("0012 02 1100 9999 0015").toHex(' '));

    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000Polling"), {QStringLiteral("tEcrPrgKwa3000Polling")}, 1);
    // A fatal failure in roundTrip returns only from roundTrip, so the test has to stop here by
    // itself.
    if (HasFatalFailure())
        return;
    stopLink();
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000TimeActivate"), {QStringLiteral("tEcrPrgKwa3000TimeActivate")}, 1);
}

TEST_F(TableRecordLinkTest, PriceScheduleAndPriceTables)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    // The cast is unchecked: the driver asked for by name must be a tEcrKwa3000. The value is set
    // before the programs are fetched from it.
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
    tEcrPrg &schedules = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
    EditInWindow<TFrmEcrPrgKwa3000PriceScheduleFm>(schedules, [](TFrmEcrPrgKwa3000PriceScheduleFm &w) {
        if (w.chkDisabled->isChecked())
            w.chkDisabled->click();
        // In the record, 1 March 2026 becomes 26 03 01 and the 8:00 start becomes 08 00.
        w.dtpStart->setDate(QDate(2026, 3, 1));
        w.dtpStop->setDate(QDate(2026, 3, 31));
        w.dtpStartTime->setTime(QTime(8, 0));
        w.dtpStopTime->setTime(QTime(18, 0));
    });
    tEcrPrg &prices = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceTable"));
    SetRows(prices, {{{QStringLiteral("Number"), 1}}});
    EditInWindow<TFrmEcrPrgKwa3000PriceTableFm>(prices, [](TFrmEcrPrgKwa3000PriceTableFm &w) {
        for (int k = 0; k < 8; ++k)
            Type(w.edtLevels[k], QString::number(k + 1) + QStringLiteral(".25"));
        // Typing ends in the eighth price, so the focus is moved away to finish that field as
        // well. The check on Price Level 8 after the window has closed covers exactly this one.
        w.edtNumber->setFocus();
    });
    EXPECT_DOUBLE_EQ(Rows(prices)[0][QStringLiteral("Price Level 8")].toDouble(), 8.25);
    const QList<QByteArray> blocks = Send(schedules);
    // Sending the schedules alone yields a second block with the prices, which is why the round
    // trip below names both programs.
    ASSERT_EQ(blocks.size(), 2);
    // Schedule 1: the dates (day, month, year), the days and the times.
    EXPECT_EQ(blocks[0].mid(2, 11).toHex(' '), Hex("260301 260331 00 0800 1800").toHex(' '));
    // Each price takes four bytes: its digits without the decimal point, then C as the sign. So
    // 1.25 becomes 00 00 12 5C, and eight prices fill the 32 bytes.
    EXPECT_EQ(blocks[1].mid(2, 32).toHex(' '),
        Hex("0000125C 0000225C 0000325C 0000425C 0000525C 0000625C 0000725C 0000825C").toHex(' '));
    roundTrip(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"),
        {QStringLiteral("tEcrPrgKwa3000PriceSchedule"), QStringLiteral("tEcrPrgKwa3000PriceTable")}, 2);
}

TEST_F(TableRecordLinkTest, ProductMixTareStockAndXMode)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0302"));
    struct Case
    {
        // The program's class name, the edits to make in its window, and the first record expected
        // from them in hex.
        const char *program;
        std::function<void(tEcrPrg &)> edit;
        const char *record;
    };
    // The callbacks run in the loop below, once their program has been fetched. Signed numbers end
    // in a sign digit: -12 becomes 00 01 2D and 250 becomes 00 25 0C. Texts are filled with
    // spaces, BURGERS to 12 bytes and ABC to 8. In the X mode record the date order at index 2 is
    // sent as 03, one more than the index.
    const Case cases[] = {
        {"tEcrPrgKwa3000ProductMix",
            [this](tEcrPrg &prg) {
                SetRows(prg, {{{QStringLiteral("Number"), 1}}});
                EditInWindow<TFrmEcrPrgKwa3000ProductMixFm>(prg, [](TFrmEcrPrgKwa3000ProductMixFm &w) {
                    Type(w.findChild<QLineEdit *>(QStringLiteral("edtDescriptor")), QStringLiteral("BURGERS"));
                    Type(w.findChild<QLineEdit *>(QStringLiteral("edtPieceCount")), QStringLiteral("-12"));
                    Type(w.findChild<QLineEdit *>(QStringLiteral("edtUnitDescriptor")), QStringLiteral("EA"));
                });
            },
            "425552474552532020202020 00012D 45412020"},
        {"tEcrPrgKwa3000TareTable",
            [this](tEcrPrg &prg) {
                EditInWindow<TFrmEcrPrgKwa3000TareTbl>(prg, [](TFrmEcrPrgKwa3000TareTbl &w) {
                    Type(w.findChild<QLineEdit *>(QStringLiteral("edtDescriptor")), QStringLiteral("ABC"));
                    Type(w.findChild<QLineEdit *>(QStringLiteral("edtWeight")), QStringLiteral("250"));
                });
            },
            "4142432020202020 00250C"},
        {"tEcrPrgKwa3000SpItmStk",
            [this](tEcrPrg &prg) {
                SetRows(prg, {{{QStringLiteral("Number"), 1}}});
                EditInWindow<TFrmEcrPrgKwa3000SplItmStkFm>(prg, [](TFrmEcrPrgKwa3000SplItmStkFm &w) {
                    Type(w.edtPluCode, QStringLiteral("500"));
                    Type(w.findChild<QLineEdit *>(QStringLiteral("edtStock")), QStringLiteral("12"));
                    w.findChild<QCheckBox *>(QStringLiteral("chkOut"))->click();
                });
            },
            "000500 00012C 01"},
        {"tEcrPrgKwa3000XMode",
            [this](tEcrPrg &prg) {
                EditInWindow<TFmEcrPrgKwa3000XMode>(prg, [](TFmEcrPrgKwa3000XMode &w) {
                    Type(w.edtKeyboardLevel, QStringLiteral("2"));
                    w.cbxDateOrder->setCurrentIndex(2);
                    Type(w.edtSystemPassword, QStringLiteral("1234"));
                    Type(w.edtPriceLevel, QStringLiteral("1"));
                    Type(w.edtDayShift, QStringLiteral("0"));
                });
            },
            "02 03 1234 01 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = Program(ecr, QLatin1String(c.program));
        c.edit(prg);
        EXPECT_EQ(FirstRecord(prg).toHex(' '), Hex(c.record).toHex(' '));
        roundTrip(ecr, QLatin1String(c.program), {QLatin1String(c.program)}, 1);
        if (HasFatalFailure())
            return;
        // The next case starts its own link, so this one has to be stopped first.
        stopLink();
    }
}

// What the register sent goes back to it as it came after an OK in the
// window with nothing changed, over the line: a price schedule whose dates
// are empty (00 00 00) and whose times are midnight, and a coupon whose
// All/Any and link types are 99, values the window's pickers and lists show
// otherwise.
TEST_F(TableRecordLinkTest, RecordsTheRegisterSentGoBackAsTheyCameAfterAnUntouchedOk)
{
    struct Case
    {
        const char *firmware;
        const char *program;
        QVariantMap row;
    };
    // The schedule row names no date or time, so those keep their empty values. The coupon sets
    // AllAny and PluDc1 to 99 but PluDc2 to 2, mixing an unusual link type with an ordinary one.
    const QList<Case> cases {
        {"tEcrKwa3000V0403", "tEcrPrgKwa3000PriceSchedule",
            {{QStringLiteral("Number"), 1}, {QStringLiteral("Disabled"), false},
                {QStringLiteral("Monday"), true}}},
        {"tEcrKwa3000V0302", "tEcrPrgKwa3000Coupon",
            {{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("ANY 99")},
                {QStringLiteral("EndMonth"), 3}, {QStringLiteral("EndDay"), 5},
                {QStringLiteral("EndYear"), 26}, {QStringLiteral("AllAny"), 99},
                {QStringLiteral("PluDc1"), 99}, {QStringLiteral("PluDc2"), 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        tEcr &ecr = Driver(QLatin1String(c.firmware));
        static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
        tEcrPrg &prg = Program(ecr, QLatin1String(c.program));
        // The coupon table is replaced by this one row, whereas the schedule keeps its rows and
        // only the first is changed.
        if (QLatin1String(c.program) == QLatin1String("tEcrPrgKwa3000Coupon"))
            SetRows(prg, {c.row});
        else
            EditRow(prg, 0, c.row);
        const QString code = QString::number(prg.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        // The program's own blocks serve as the register's data, and also as the expected result
        // at the end.
        const QList<QByteArray> served = Send(prg);
        ASSERT_FALSE(served.isEmpty());
        Serve(prg, served);
        // The table is emptied so that the rows read after GetProgram can only have come over the
        // link.
        SetRows(prg, {});
        start(ecr);
        link->GetProgram(&prg);
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
        const QList<QVariantMap> received = Rows(prg);
        ASSERT_FALSE(received.isEmpty());

        const qsizetype said = answers.messages().size();
        // The empty callbacks change nothing, so only opening the window and pressing OK could
        // alter the row. No message may appear, and the rows must equal those received.
        if (QLatin1String(c.program) == QLatin1String("tEcrPrgKwa3000Coupon"))
            EditInWindow<TFrmEcrPrgKwa3000Coupon>(prg, [](TFrmEcrPrgKwa3000Coupon &) {});
        else
            EditInWindow<TFrmEcrPrgKwa3000PriceScheduleFm>(prg, [](TFrmEcrPrgKwa3000PriceScheduleFm &) {});
        EXPECT_EQ(answers.messages().mid(said), QStringList());
        EXPECT_EQ(Rows(prg), received);
        link->SendProgram(&prg);
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
        const QList<QByteArray> arrived
            = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
        // The sizes are checked first because the loop indexes both lists by the same number.
        ASSERT_EQ(arrived.size(), served.size());
        for (int i = 0; i < arrived.size(); ++i)
            EXPECT_EQ(arrived[i].mid(2).toHex(' '), served[i].mid(2).toHex(' ')) << "block " << i + 1;
        stopLink();
    }
}

} // namespace
