#include "core/global_object_database.h"

#include "core/bde_odb_driver.h"
#include "core/global_databases.h"
#include "core/object_database.h"
#include "platform/db/database.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/message_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

#include <memory>

namespace {

std::unique_ptr<TObjectDatabase> &objectDatabase()
{
    static std::unique_ptr<TObjectDatabase> database;
    return database;
}

int s_users = 0;
bool s_reportingFailure = false;

// Shows the message, then asks the program to end.
void reportEnd(const QString &message)
{
    s_reportingFailure = true;
    try {
        kwa::ui::showMessage(message);
    } catch (...) {
        s_reportingFailure = false;
        throw;
    }
    s_reportingFailure = false;
    kwa::eventloop::requestQuit(1);
}

void reportFailure(const QString &error)
{
    // The box's text follows the error with a full stop of its own,
    // unless the error ends a question or an exclamation.
    QString text = error.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    const bool ended = text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!'));
    reportEnd(QStringLiteral("Got Error: ") + text + (ended ? QString() : QStringLiteral("."))
        + QStringLiteral("   Can not find DB.  Program will terminate."));
}

// The outermost folder missing on the way to the data alias's folder, or
// nothing when that folder is there (or the alias names none).
QString MissingDataFolder()
{
    QString folder;
    try {
        folder = DatabaseFolder(GetDataAliasName());
    } catch (const std::exception &) {
        return QString();
    }
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return QString();
    QString missing = QFileInfo(folder).absoluteFilePath();
    for (QFileInfo above(QFileInfo(missing).absolutePath()); !above.isRoot() && !above.exists();
         above.setFile(above.absolutePath()))
        missing = above.absoluteFilePath();
    return missing;
}

// The data alias's folder when it is there and the system refuses this
// user any write in it (a share mounted read-only, a folder without the
// right to write), or nothing.
QString UnwritableDataFolder()
{
    QString folder;
    try {
        folder = DatabaseFolder(GetDataAliasName());
    } catch (const std::exception &) {
        return QString();
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return QString();
    return errno == EROFS || errno == EACCES || errno == EPERM ? folder : QString();
}

} // namespace

TObjectDatabase *ObjectDatabase()
{
    return objectDatabase().get();
}

TObjectDatabase *OpenObjectDatabase()
{
    if (objectDatabase())
        return objectDatabase().get();
    if (s_reportingFailure)
        return nullptr;

    QString error;
    try {
        auto database = std::make_unique<TObjectDatabase>(TBdeOdbDriver::DriverClass(), GetDataAliasName());
        database->Open(QString(), QString(), QString());
        objectDatabase() = std::move(database);
        return objectDatabase().get();
    } catch (const kwa::db::EDBEngineError &e) {
        error = e.message();
        // No data folder where the alias leads (the open names the folder
        // missing): the program cannot go on without it, and the user is
        // told once what to do.
        if (e.code() == kwa::db::ErrIo) {
            if (const QString missing = MissingDataFolder();
                !missing.isEmpty() && e.message().contains(QDir::toNativeSeparators(missing))) {
                objectDatabase().reset();
                reportEnd(QStringLiteral("The data folder %1 is not there: nothing was written, and the program "
                                         "ends now. Put the data folder back, then start the program again.")
                              .arg(QDir::toNativeSeparators(missing)));
                return nullptr;
            }
            // The folder there, but nothing may be written in it: the
            // database file could not be made or opened for writing.
            if (const QString unwritable = UnwritableDataFolder(); !unwritable.isEmpty()) {
                objectDatabase().reset();
                reportEnd(QStringLiteral("The data folder %1 cannot be written to: nothing was written, and the "
                                         "program ends now. Let this user write in the data folder (or mount it "
                                         "writable), then start the program again.")
                              .arg(QDir::toNativeSeparators(unwritable)));
                return nullptr;
            }
        }
    } catch (const Exception &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    objectDatabase().reset();
    reportFailure(error);
    return nullptr;
}

void CloseObjectDatabase()
{
    if (s_users > 0)
        return;
    std::unique_ptr<TObjectDatabase> database = std::move(objectDatabase());
    if (database)
        database->Close();
}

void AddObjectDatabaseUser()
{
    ++s_users;
}

void RemoveObjectDatabaseUser()
{
    --s_users;
}

int ObjectDatabaseUsers()
{
    return s_users;
}
