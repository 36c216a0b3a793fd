/*
 * Checks the file dialog helpers at three levels: the two string conversions, the calls answered
 * by a TestAnswers hook, and one real Qt dialog driven by a timer. While a TestAnswers object is
 * alive, the dialog calls use up its queued replies in order and each call leaves a Prompt that
 * the tests read back. Replies must be queued before the call, because the call returns with its
 * answer. A test that wants the real dialog creates no TestAnswers.
 */
#include "platform/ui/file_dialogs.h"
#include "platform/ui/test_answers.h"
#include "tests/support/temp_root.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kwa::ui;

TEST(FileDialogs, FilterConversion)
{
    const struct
    {
        // Descriptions and patterns alternate, split by "|", and patterns of one part are split by
        // ";". Each pattern gains its upper and lower case forms without duplicates: "*.Ico" gives
        // "*.Ico *.ICO *.ico", while "*.txt" gives two. "*.*" becomes "*". A bracketed pattern in
        // the description is dropped, but "(new)" stays.
        QString given;
        QString expected;
    } cases[] = {
        {QStringLiteral("Text File|*.txt|All Files|*.*"),
            QStringLiteral("Text File (*.txt *.TXT);;All Files (*)")},
        {QStringLiteral("Text files (*.txt)|*.txt|All (*.*)|*.*"),
            QStringLiteral("Text files (*.txt *.TXT);;All (*)")},
        {QStringLiteral("Qd3 Inventory Files|*.DTA|All Files|*.*"),
            QStringLiteral("Qd3 Inventory Files (*.DTA *.dta);;All Files (*)")},
        {QStringLiteral("Pictures|*.bmp; *.Ico"), QStringLiteral("Pictures (*.bmp *.BMP *.Ico *.ICO *.ico)")},
        {QStringLiteral("Export (new)|*.csv"), QStringLiteral("Export (new) (*.csv *.CSV)")},
        {QStringLiteral("|*.txt"), QStringLiteral("(*.txt *.TXT)")},
        {QString(), QString()},
        {QStringLiteral("Lonely description"), QString()},
        {QStringLiteral("No patterns||All|*"), QStringLiteral("All (*)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(toDialogFilter(c.given), c.expected) << c.given.toStdString();
}

TEST(FileDialogs, DefaultExtension)
{
    const struct
    {
        QString name;
        // Bare, with a dot or as a pattern: "TXT", ".DTA" and "*.txt" each end up behind exactly
        // one dot.
        QString ext;
        // Only a dot in the last path part counts as an extension, so the one in "v1.2" does not
        // stop ".txt" from being added. An empty name stays empty, which keeps a cancelled dialog
        // recognisable.
        QString expected;
    } cases[] = {
        {QStringLiteral("LogExp"), QStringLiteral("TXT"), QStringLiteral("LogExp.TXT")},
        {QStringLiteral("plu"), QStringLiteral("*.txt"), QStringLiteral("plu.txt")},
        {QStringLiteral("inv"), QStringLiteral(".DTA"), QStringLiteral("inv.DTA")},
        {QStringLiteral("a.csv"), QStringLiteral("txt"), QStringLiteral("a.csv")},
        {QStringLiteral("/data/v1.2/export"), QStringLiteral("txt"), QStringLiteral("/data/v1.2/export.txt")},
        {QString(), QStringLiteral("txt"), QString()},
        {QStringLiteral("x"), QString(), QStringLiteral("x")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withDefaultExtension(c.name, c.ext), c.expected) << c.name.toStdString();
}

TEST(FileDialogs, HookAnswersAndRecordsEachKind)
{
    TestAnswers answers;
    answers.answerFile(QStringLiteral("/tmp/LogExp"));
    answers.answerFile(QStringLiteral("/tmp/plu.csv"));
    answers.answerFile(QStringLiteral("/tmp/exports"));

    // The default extension is added to a hook's reply too: "/tmp/LogExp" comes back as
    // "/tmp/LogExp.TXT". The next reply already ends in ".csv" and is left as it is.
    EXPECT_EQ(getSaveFileName({.fileName = QStringLiteral("LogExp"),
                  .filter = QStringLiteral("Text File|*.txt|All Files|*.*"),
                  .defaultExt = QStringLiteral("TXT"),
                  .overwritePrompt = true}),
        QStringLiteral("/tmp/LogExp.TXT"));
    EXPECT_EQ(getOpenFileName(
                  {.caption = QStringLiteral("Select Import File"), .defaultExt = QStringLiteral("txt")}),
        QStringLiteral("/tmp/plu.csv"));
    EXPECT_EQ(getExistingDirectory(QStringLiteral("Folder"), QStringLiteral("/tmp")),
        QStringLiteral("/tmp/exports"));

    // Stops the test here if a prompt is missing, since the at() calls below need all three.
    ASSERT_EQ(answers.prompts().size(), 3);
    const Prompt &save = answers.prompts().at(0);
    EXPECT_EQ(save.kind, PromptKind::SaveFile);
    EXPECT_EQ(save.fileName, QStringLiteral("LogExp"));
    // The prompt keeps the filter as the caller wrote it, not in the converted Qt form.
    EXPECT_EQ(save.filter, QStringLiteral("Text File|*.txt|All Files|*.*"));
    EXPECT_EQ(save.defaultExt, QStringLiteral("TXT"));
    EXPECT_TRUE(save.overwritePrompt);
    EXPECT_EQ(save.chosen, QStringLiteral("/tmp/LogExp.TXT"));
    EXPECT_EQ(answers.prompts().at(1).kind, PromptKind::OpenFile);
    EXPECT_EQ(answers.prompts().at(1).caption, QStringLiteral("Select Import File"));
    EXPECT_EQ(answers.prompts().at(2).kind, PromptKind::Directory);
    EXPECT_EQ(answers.prompts().at(2).folder, QStringLiteral("/tmp"));
    // File prompts do not show up among the messages.
    EXPECT_TRUE(answers.messages().isEmpty());
}

TEST(FileDialogs, CancelAndUnscriptedGiveEmpty)
{
    TestAnswers answers;
    answers.cancelFile();
    // A plain Cancel fits a file dialog and works like cancelFile().
    answers.answer(ModalResult::Cancel);
    answers.answer(ModalResult::Yes); // does not fit a file dialog

    const FileDialogOptions options {.defaultExt = QStringLiteral("txt")};
    EXPECT_TRUE(getSaveFileName(options).isEmpty());
    EXPECT_TRUE(getSaveFileName(options).isEmpty());
    EXPECT_TRUE(getOpenFileName(options).isEmpty());
    EXPECT_TRUE(getOpenFileName(options).isEmpty()); // nothing scripted
    EXPECT_EQ(answers.problems().size(), 1);
    EXPECT_EQ(answers.prompts().size(), 4);
    // A scripted cancel counts as scripted although it gives an empty name, so the flag tells it
    // from a call that found no reply.
    EXPECT_TRUE(answers.prompts().at(1).scripted);
    EXPECT_FALSE(answers.prompts().at(3).scripted);
}

// Without the hook the real dialog is shown; accepting a typed name adds the
// default extension.
TEST(FileDialogs, RealSaveDialogReturnsTheAcceptedName)
{
    TempRoot root;
    const QString folder = root.makeDir(QStringLiteral("exports"));

    // The timer has to run before getSaveFileName is called: that call blocks in the dialog's own
    // event loop, and only the timer's ticks there can reach the dialog.
    auto *poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            // Stopped before the dialog is accepted so that no later tick acts again; deleteLater
            // because the timer is still inside its own signal.
            poll->stop();
            poll->deleteLater();
            dialog->selectFile(folder + QStringLiteral("/LogExp"));
            // accept() is protected in QFileDialog but public in QDialog; being virtual, it still
            // runs the file dialog's version.
            static_cast<QDialog *>(dialog)->accept();
        }
    });
    poll->start();

    EXPECT_EQ(getSaveFileName({.folder = folder,
                  .filter = QStringLiteral("Text File|*.txt|All Files|*.*"),
                  .defaultExt = QStringLiteral("TXT")}),
        folder + QStringLiteral("/LogExp.TXT"));
}
