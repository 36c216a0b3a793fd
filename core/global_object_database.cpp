#include "core/global_object_database.h"

#include "core/bde_odb_driver.h"
#include "core/global_databases.h"
#include "core/object_database.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/message_dialogs.h"

#include <memory>

namespace {

std::unique_ptr<TObjectDatabase> &objectDatabase()
{
    static std::unique_ptr<TObjectDatabase> database;
    return database;
}

int s_users = 0;
bool s_reportingFailure = false;

void reportFailure(const QString &error)
{
    s_reportingFailure = true;
    try {
        // The box's text follows the error with a full stop of its own,
        // unless the error ends a question or an exclamation.
        QString text = error.trimmed();
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        const bool ended = text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!'));
        kwa::ui::showMessage(QStringLiteral("Got Error: ") + text + (ended ? QString() : QStringLiteral("."))
            + QStringLiteral("   Can not find DB.  Program will terminate."));
    } catch (...) {
        s_reportingFailure = false;
        throw;
    }
    s_reportingFailure = false;
    kwa::eventloop::requestQuit(1);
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
