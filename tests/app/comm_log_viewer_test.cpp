#include "polling/comm_log.h"
#include "app/comm_log_viewer.h"
#include "app/main_menu.h"
#include "app/program_start.h"
#include "core/global_databases.h"
#include "core/global_object_database.h"
#include "platform/commands/shell_hooks.h"
#include "platform/db/table.h"
#include "platform/db/table_model.h"
#include "platform/report/report_output.h"
#include "platform/report/report_preview.h"
#include "platform/ui/test_answers.h"
#include "tests/app/app_test_support.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/read_file.h"
#include "platform/paths/whole_file.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>


#include <gtest/gtest.h>

using kwa::db::FieldKind;
using kwa::ui::TestAnswers;

namespace {

// The communication log as the sessions write it: its table and field names.
// The table as the sessions write it.
kwa::db::TableDef CommLogDef()
{
    return CommLogDefinition();
}

struct LogRow
{
    const char *result;
    const char *machine;
    int store;
    int number;
    const char *kind;
    const char *duration;
    const char *entry;
};

const LogRow Rows[] = {
    {"Successful", "SHOP1", 12, 3, "Poll", "0:03:08", "1:00:01 Initiating Communications\n1:03:09 Terminating Communications"},
    {"Failed", "SHOP2", 12, 4, "Receive", "0:01:00", "2:00:00 No Activity. Closing"},
    {"User Cancel", "BAR", 7, 1, "Send", "0:00:05", ""},
};

class CommLogViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.makeCurrent();
        dataFolder = ConfigureDataAlias(root);
    }
    void TearDown() override
    {
        objects = TProgramObjects();
        CloseObjectDatabase();
        FreeProgDatabase();
    }

    void writeLog()
    {
        auto db = OpenEngineDatabase(GetDataAliasName());
        db->createTable(CommLogDef());
        kwa::db::Table log(db, QStringLiteral("CommLog.DB"));
        log.open();
        const QDateTime start(QDate(2026, 12, 1), QTime(1, 0, 1));
        int n = 0;
        for (const LogRow &row : Rows) {
            log.append();
            log.fieldByName(QStringLiteral("StartTime")).setAsDateTime(start.addDays(n));
            log.fieldByName(QStringLiteral("EndTime")).setAsDateTime(start.addDays(n).addSecs(188));
            log.fieldByName(QStringLiteral("Duration")).setAsString(QLatin1String(row.duration));
            log.fieldByName(QStringLiteral("CommType")).setAsString(QLatin1String(row.kind));
            log.fieldByName(QStringLiteral("Result")).setAsString(QLatin1String(row.result));
            log.fieldByName(QStringLiteral("StoreNumber")).setAsInteger(row.store);
            log.fieldByName(QStringLiteral("MachineNumber")).setAsInteger(row.number);
            log.fieldByName(QStringLiteral("MachineID")).setAsString(QLatin1String(row.machine));
            log.fieldByName(QStringLiteral("LogEntry")).setAsString(QString::fromLatin1(row.entry));
            log.post();
            ++n;
        }
        startTexts.clear();
        for (log.first(); !log.eof(); log.next())
            startTexts << log.fieldByName(QStringLiteral("StartTime")).displayText();
        log.close();
    }

    // The listing as its text export writes it, one band a line.
    QStringList listingText(const kwa::report::LaidOutReport &report)
    {
        const QString path = root.file(QStringLiteral("listing.txt"));
        kwa::report::ExportReport(report, path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll()).remove(QLatin1Char('\r')).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString memo(TfrmViewComLog &window) { return window.DBMemo1->toPlainText(); }

    TempRoot root;
    QString dataFolder;
    TestAnswers answers;
    TProgramObjects objects;
    QStringList startTexts;
};

TEST_F(CommLogViewer, PollingLogsOfTheMainMenuOpensTheViewer)
{
    writeLog();
    RegisterCommLogViewer();
    objects = CreateProgramObjects(TestService());
    QAction *action = objects.MainMenu->findChild<QAction *>(QStringLiteral("mniPollingLogs"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    TfrmViewComLog *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *viewer = qobject_cast<TfrmViewComLog *>(w))
            window = viewer;
    }
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible()) << "shown without waiting";
    EXPECT_EQ(window->GridModel()->rowCount(), 3);
    EXPECT_TRUE(answers.messages().isEmpty());
    QPointer<TfrmViewComLog> guard(window);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "freed when closed";
    kwa::commands::unregister(kwa::hooks::names::TfrmViewComLog);
}

TEST_F(CommLogViewer, GridMemoAndListingShowTheLogRows)
{
    writeLog();
    TfrmViewComLog window;
    window.show();
    kwa::db::TableModel *model = window.GridModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columns(), CommLog::ListedFields);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("1"));
    EXPECT_EQ(model->data(model->index(1, 1)).toString(), QStringLiteral("Failed"));
    EXPECT_EQ(model->data(model->index(2, 2)).toString(), QStringLiteral("BAR"));

    // The memo follows the current row: first row at opening, then the
    // navigator and the grid move it.
    EXPECT_EQ(memo(window), QLatin1String(Rows[0].entry));
    window.DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbNext"))->click();
    EXPECT_EQ(memo(window), QLatin1String(Rows[1].entry));
    window.DBGrid1->setCurrentIndex(model->index(2, 3));
    EXPECT_EQ(memo(window), QString());
    window.DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbFirst"))->click();
    EXPECT_EQ(memo(window), QLatin1String(Rows[0].entry));

    // "Print Table": the listing's preview, the window's row left alone.
    window.DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbNext"))->click();
    kwa::report::PreviewHook previews;
    window.btnPrintTable->click();
    ASSERT_EQ(previews.previewed().size(), 1);
    EXPECT_EQ(memo(window), QLatin1String(Rows[1].entry));
    const QStringList lines = listingText(previews.previewed().first());
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Log Table"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Number\tResult\tMachine ID\tStore #\tMachine #\tComm Type\tStart "
                                       "Time\tEnd Time\tDuration"));
    for (int i = 0; i < 3; ++i) {
        const LogRow &row = Rows[i];
        const QStringList cells = lines[2 + i].split(QLatin1Char('\t'));
        ASSERT_EQ(cells.size(), 9) << lines[2 + i].toStdString();
        EXPECT_EQ(cells.mid(0, 6),
            QStringList({QString::number(i + 1), QLatin1String(row.result), QLatin1String(row.machine),
                QString::number(row.store), QString::number(row.number), QLatin1String(row.kind)}));
        EXPECT_EQ(cells[6], startTexts[i]);
        EXPECT_FALSE(cells[7].isEmpty());
        EXPECT_EQ(cells[8], QLatin1String(row.duration));
    }

    // "Print Log": the current row's lines on the printer.
    window.DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbFirst"))->click();
    kwa::report::PrintHook printer;
    window.btnPrintLog->click();
    ASSERT_EQ(printer.printed().size(), 1);
    EXPECT_EQ(printer.printed().first().lines(), QString::fromLatin1(Rows[0].entry).split(QLatin1Char('\n')));

    // "Export :Log": the memo's lines into the file named, replacing it.
    const QString path = root.writeFile(QStringLiteral("out/log.txt"), "old text that goes");
    answers.answerFile(path);
    window.btnExportLog->click();
    ASSERT_FALSE(answers.prompts().isEmpty());
    EXPECT_EQ(answers.prompts().last().fileName, QStringLiteral("LogExp"));
    EXPECT_EQ(answers.prompts().last().defaultExt, QStringLiteral("TXT"));
    QFile exported(path);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), QByteArray(Rows[0].entry) + '\n');
}

TEST_F(CommLogViewer, WithoutALogTheWindowIsEmptyAndExportsHandleErrors)
{
    TfrmViewComLog window;
    window.show();
    EXPECT_EQ(window.GridModel()->rowCount(), 0);
    EXPECT_TRUE(answers.messages().isEmpty()) << "a missing log is no error";

    // The listing prints its headers even with no log.
    kwa::report::PreviewHook previews;
    window.btnPrintTable->click();
    ASSERT_EQ(previews.previewed().size(), 1);
    EXPECT_EQ(previews.previewed().first().pageCount(), 1);
    EXPECT_EQ(listingText(previews.previewed().first()).size(), 2);

    // An empty log text exports as an empty file.
    const QString empty = root.file(QStringLiteral("empty.txt"));
    answers.answerFile(empty);
    window.btnExportLog->click();
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 0);
    file.close();

    // A file that cannot be written (a folder of that name: the tests may
    // run as root, whom no permission stops): the error box with the file and
    // the system's reason, and the window stays.
    const QString locked = root.makeDir(QStringLiteral("locked.txt"));
    answers.answerFile(locked);
    window.btnExportLog->click();
    ASSERT_FALSE(answers.messages().isEmpty());
    EXPECT_EQ(answers.messages().last(), QStringLiteral("File I/O error.\n%1: Is a directory").arg(locked));
    EXPECT_EQ(answers.prompts().last().type, kwa::ui::DialogType::Error);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(CommLogViewer, TheLastButtonShowsTheLastRowWithoutReadingTheLog)
{
    constexpr int Entries = 2000;
    {
        auto db = OpenEngineDatabase(GetDataAliasName());
        db->createTable(CommLogDef());
        kwa::db::Table log(db, QStringLiteral("CommLog.DB"));
        log.open();
        kwa::db::Transaction transaction(*db);
        for (int i = 1; i <= Entries; ++i) {
            log.append();
            log.fieldByName(QStringLiteral("MachineID")).setAsString(QStringLiteral("M%1").arg(i));
            log.fieldByName(QStringLiteral("LogEntry")).setAsString(QStringLiteral("session %1").arg(i));
            log.post();
        }
        transaction.commit();
    }
    TfrmViewComLog window;
    window.show();
    QCoreApplication::processEvents();
    kwa::db::TableModel *model = window.GridModel();
    // Opened on the first page, the log not counted.
    ASSERT_EQ(model->rowCount(), model->pageSize());
    EXPECT_LE(window.tblLog()->rowsRead(), model->pageSize() + 2);
    EXPECT_EQ(model->countsMade(), 0);
    const qint64 opened = window.tblLog()->rowsRead();

    // ">|" and back up a row: the grid and the memo on the last rows, the log
    // counted once and a page of it read.
    auto *last = window.DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbLast"));
    auto *prior = window.DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbPrior"));
    last->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(memo(window), QStringLiteral("session %1").arg(Entries));
    EXPECT_EQ(window.DBGrid1->currentIndex().row(), Entries - 1);
    prior->click();
    EXPECT_EQ(memo(window), QStringLiteral("session %1").arg(Entries - 1));
    EXPECT_EQ(window.DBGrid1->currentIndex().row(), Entries - 2);
    EXPECT_EQ(model->data(model->index(Entries - 2, 2)).toString(), QStringLiteral("M%1").arg(Entries - 1));
    EXPECT_LE(window.tblLog()->rowsRead() - opened, model->pageSize() + 4);
    EXPECT_EQ(model->rowCount(), Entries);
    EXPECT_EQ(model->countsMade(), 1);
}

struct stat StatOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The names in a folder, its hidden ones too.
QStringList NamesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// "Export :Log" of the first row into `path`; the bytes it should write.
QByteArray ExportFirstRow(TfrmViewComLog &window, TestAnswers &answers, const QString &path)
{
    window.DBNavigator1->findChild<QToolButton *>(QStringLiteral("nbFirst"))->click();
    answers.answerFile(path);
    window.btnExportLog->click();
    return QByteArray(Rows[0].entry) + '\n';
}

// The log export writes into what the user names as writing into the file
// always did: a FIFO's reader gets the bytes, a device stays a device, a
// file with two names stays one file, the owner and group stay, a name at
// the file system's limit writes, a dangling link's file is made, and the
// new files a killed export left beside the file go.
TEST_F(CommLogViewer, TheLogExportKeepsWhatTheFileSystemSaysOfTheFile)
{
    writeLog();
    TfrmViewComLog window;
    window.show();
    const QString out = root.makeDir(QStringLiteral("out"));

    {
        SCOPED_TRACE("a FIFO with its reader waiting");
        const QString fifo = out + QStringLiteral("/pipe.txt");
        const QByteArray name = QFile::encodeName(fifo);
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
        // The reader opens its end first; what it reads once the export
        // closes the other end is what the export sent (the pipe holds it).
        const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const QByteArray sent = ExportFirstRow(window, answers, fifo);
        ::fcntl(reader, F_SETFL, 0);
        QByteArray read;
        char piece[4096];
        for (ssize_t n; (n = ::read(reader, piece, sizeof piece)) > 0;)
            read.append(piece, n);
        ::close(reader);
        EXPECT_EQ(read, sent);
        EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
        QFile::remove(fifo);
    }
    if (::geteuid() == 0) {
        SCOPED_TRACE("a device node (the null device)");
        const QString device = out + QStringLiteral("/null.txt");
        const QByteArray name = QFile::encodeName(device);
        // Not where device nodes may not be made or used (a "nodev" folder).
        const bool usable = ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
            && ::close(::open(name.constData(), O_WRONLY | O_CLOEXEC)) == 0;
        if (!usable) {
            QFile::remove(device);
        } else {
            ExportFirstRow(window, answers, device);
            EXPECT_TRUE(S_ISCHR(StatOf(device).st_mode));
            EXPECT_EQ(StatOf(device).st_rdev, makedev(1, 3));
            QFile::remove(device);
        }
    }
    {
        SCOPED_TRACE("a file with a second name");
        const QString file = root.writeFile(QStringLiteral("out/linked.txt"), "the old text");
        const QString other = out + QStringLiteral("/other name.txt");
        ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(other).constData()), 0);
        const QByteArray sent = ExportFirstRow(window, answers, file);
        EXPECT_EQ(readFile(other), sent);
        EXPECT_EQ(StatOf(file).st_ino, StatOf(other).st_ino);
        EXPECT_EQ(StatOf(file).st_nlink, 2u);
        QFile::remove(file);
        QFile::remove(other);
    }
    if (::geteuid() == 0) {
        SCOPED_TRACE("a file of another account, readable by its group only");
        const QString file = root.writeFile(QStringLiteral("out/theirs.txt"), "their old text");
        const QByteArray name = QFile::encodeName(file);
        ASSERT_EQ(::chown(name.constData(), ordinary_user::User, ordinary_user::Group), 0);
        ASSERT_EQ(::chmod(name.constData(), 0640), 0);
        const QByteArray sent = ExportFirstRow(window, answers, file);
        EXPECT_EQ(readFile(file), sent);
        EXPECT_EQ(StatOf(file).st_uid, ordinary_user::User);
        EXPECT_EQ(StatOf(file).st_gid, ordinary_user::Group);
        EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u);
        QFile::remove(file);
    }
    for (const int length : {250, 255}) {
        SCOPED_TRACE(length);
        const QString file = out + u'/' + QString(length - 4, u'n') + QStringLiteral(".txt");
        const QByteArray sent = ExportFirstRow(window, answers, file);
        EXPECT_EQ(readFile(file), sent);
        EXPECT_EQ(NamesIn(out), QStringList {QFileInfo(file).fileName()});
        QFile::remove(file);
    }
    {
        SCOPED_TRACE("a dangling symbolic link");
        const QString link = out + QStringLiteral("/link.txt");
        ASSERT_TRUE(QFile::link(QStringLiteral("made/target.txt"), link));
        root.makeDir(QStringLiteral("out/made"));
        const QByteArray sent = ExportFirstRow(window, answers, link);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(readFile(out + QStringLiteral("/made/target.txt")), sent);
        QFile::remove(link);
    }
    {
        SCOPED_TRACE("the new files of killed exports, and the user's files beside them");
        const QString file = root.writeFile(QStringLiteral("out/LogExp.txt"), "old");
        // An export killed before its rename: its new file stays.
        const pid_t killed = ::fork();
        if (killed == 0) {
            kwa::wholefile::Writer writer(file);
            writer.write("killed before its rename");
            ::_exit(writer.failed() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(killed, &status, 0), killed);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(NamesIn(out).size(), 3) << NamesIn(out).join(u' ').toStdString();
        const QStringList users {QStringLiteral("LogExp.txt.~1x9k2"), QStringLiteral("LogExp.txt.~kept by the user"),
            QStringLiteral("LogExp.txt.~old")};
        for (const QString &name : users)
            root.writeFile(QStringLiteral("out/") + name, "the user's");
        const QByteArray sent = ExportFirstRow(window, answers, file);
        EXPECT_EQ(readFile(file), sent);
        EXPECT_EQ(NamesIn(out), QStringList {QStringLiteral("LogExp.txt")} + users + QStringList {QStringLiteral("made")});
        for (const QString &name : users)
            EXPECT_EQ(readFile(out + u'/' + name), "the user's");
    }
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join(u'|').toStdString();
}

// An export into a FIFO that no program reads is refused within a few
// seconds with "File I/O error.", the file and the reason; the window goes
// on, and its next export is written.
TEST_F(CommLogViewer, AnExportIntoAFifoNobodyReadsFailsAndTheWindowGoesOn)
{
    writeLog();
    TfrmViewComLog window;
    window.show();
    const QString out = root.makeDir(QStringLiteral("out"));
    const QString fifo = out + QStringLiteral("/nobody.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ExportFirstRow(window, answers, fifo);
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_EQ(answers.messages().last(),
        QStringLiteral("File I/O error.\n%1: no program opened it for reading within 3 seconds").arg(fifo));
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    const QString file = out + QStringLiteral("/after.txt");
    const QByteArray sent = ExportFirstRow(window, answers, file);
    EXPECT_EQ(readFile(file), sent);
    EXPECT_EQ(answers.messages().size(), 1);
}

// The log export of a user whom the file system's rights stop.
class CommLogViewerOfAnOrdinaryUser : public CommLogViewer
{
protected:
    static void SetUpTestSuite() { ordinary_user::become(); }
};

// A file the user may not write is refused with "File I/O error.", the file
// and the system's reason, and keeps its bytes; a file the user may write in
// a folder where he may not make files is written, and stays the same file.
TEST_F(CommLogViewerOfAnOrdinaryUser, ReadOnlyFilesAndFoldersWithoutCreateRights)
{
    if (ordinary_user::runElsewhere())
        GTEST_SKIP() << "run by CommLogViewer.AsAnOrdinaryUser";
    writeLog();
    TfrmViewComLog window;
    window.show();
    const QString out = root.makeDir(QStringLiteral("out"));
    const QByteArray old = "15 bytes of old";
    const QString readOnly = root.writeFile(QStringLiteral("out/LogExp.txt"), old);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ExportFirstRow(window, answers, readOnly);
    ASSERT_EQ(answers.messages().size(), 1);
    EXPECT_EQ(answers.messages().last(), QStringLiteral("File I/O error.\n%1: Permission denied").arg(readOnly));
    EXPECT_EQ(readFile(readOnly), old);
    EXPECT_EQ(NamesIn(out), QStringList {QStringLiteral("LogExp.txt")});
    EXPECT_TRUE(window.isVisible());

    const QString writable = root.writeFile(QStringLiteral("out/History.txt"), "an old text longer than the log");
    const ino_t inode = StatOf(writable).st_ino;
    ASSERT_EQ(::chmod(QFile::encodeName(out).constData(), 0555), 0);
    const QByteArray sent = ExportFirstRow(window, answers, writable);
    ::chmod(QFile::encodeName(out).constData(), 0755);
    EXPECT_EQ(answers.messages().size(), 1) << answers.messages().join(u'|').toStdString();
    EXPECT_EQ(readFile(writable), sent);
    EXPECT_EQ(StatOf(writable).st_ino, inode);
}

TEST_F(CommLogViewer, AsAnOrdinaryUser)
{
    ordinary_user::runAs("CommLogViewerOfAnOrdinaryUser.*");
}

} // namespace
