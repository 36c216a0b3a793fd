// A PC of its own, as a second process, for the tests of a server reached
// through a connection pooler. Usage:
//   kwa_db_pooled_pc <root> <server> <database> <user> <name> <rounds>
// Maps <root> to the server's database as the alias SHOPDATA, opens <root>
// and <root>/Backup (the data folder and the day's backup a polling PC
// holds, the backup noted as a folder the program uses in its data folder),
// prints "opened" and waits for a line on its input; then, each
// round, copies to Backup in a transaction of Backup's, reading data within
// it ("<name> c<i>", and "<name> c<i> after " and the name of data's first
// row), as the day's backup
// is written, appends "<name> t<i>" to data in a transaction, "<name> b<i>"
// alone to Backup, and edits its own row of data ("<name> e", appended alone
// in the first round) to "<name> e<i>"; prints "stored" at the end. The first
// error ends it with "told <ms> <steps> <message>": how long the call that
// failed took, how many of the steps above went through before it (each a
// store of its own, the opens not counted), and what the PC was told.
#include "platform/db/database.h"
#include "platform/db/table.h"
#include "tests/platform/db/pooled_items.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

using namespace kwa::db;

namespace {

void print(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void rename(const std::shared_ptr<Database> &db, const QString &from, const QString &to)
{
    Table t(db, QStringLiteral("Items"));
    t.open();
    if (!t.locate(QStringLiteral("Name"), from))
        throw EDBEngineError(ErrGeneral, QStringLiteral("row \"%1\" not found").arg(from));
    t.edit();
    t.fieldByName(QStringLiteral("Name")).setAsString(to);
    t.post();
}

// A row of Backup's written in its transaction while data is read.
void copy(const std::shared_ptr<Database> &data, const std::shared_ptr<Database> &backup, const QString &name)
{
    Table to(backup, QStringLiteral("Items"));
    to.open();
    backup->startTransaction();
    try {
        to.append();
        to.fieldByName(QStringLiteral("Name")).setAsString(name);
        to.post();
        Table from(data, QStringLiteral("Items"));
        from.open();
        if (!from.first())
            throw EDBEngineError(ErrGeneral, QStringLiteral("data has no rows"));
        to.append();
        to.fieldByName(QStringLiteral("Name"))
            .setAsString(
                name + QStringLiteral(" after ") + from.fieldByName(QStringLiteral("Name")).asString());
        to.post();
        backup->commit();
    } catch (...) {
        if (backup->inTransaction())
            backup->rollback();
        throw;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: %s root server database user name rounds\n", argv[0]);
        return 2;
    }
    ServerLogin login;
    login.alias = QStringLiteral("SHOPDATA");
    login.server = args[1];
    login.database = args[2];
    login.user = args[3];
    const QString &name = args[4];
    const int rounds = args[5].toInt();
    Database::mapServerRoot(args[0], login);
    Database::noteSubfolderUsed(QStringLiteral("Backup"));
    QElapsedTimer clock;
    bool opened = false;
    int steps = 0;
    const auto attempt = [&](const std::function<void()> &step) {
        clock.start();
        try {
            step();
            steps += opened ? 1 : 0;
            return true;
        } catch (const EDBEngineError &e) {
            print(QStringLiteral("told %1 %2 %3").arg(clock.elapsed()).arg(steps).arg(e.message().simplified()));
            return false;
        }
    };
    std::shared_ptr<Database> data;
    std::shared_ptr<Database> backup;
    if (!attempt([&] { data = Database::open(args[0]); })
        || !attempt([&] { backup = Database::open(args[0] + QStringLiteral("/Backup")); }))
        return 0;
    opened = true;
    print(QStringLiteral("opened"));
    std::string go;
    std::getline(std::cin, go);
    const QString own = name + QStringLiteral(" e");
    QString edited = own;
    for (int i = 0; i < rounds; ++i) {
        const QString round = QString::number(i);
        if (!attempt([&] { copy(data, backup, name + QStringLiteral(" c") + round); })
            || !attempt([&] { appendPooled(data, name + QStringLiteral(" t") + round, true); })
            || !attempt([&] { appendPooled(backup, name + QStringLiteral(" b") + round, false); })
            || (i == 0 && !attempt([&] { appendPooled(data, own, false); }))
            || !attempt([&] { rename(data, edited, own + round); }))
            return 0;
        edited = own + round;
    }
    print(QStringLiteral("stored"));
    return 0;
}
