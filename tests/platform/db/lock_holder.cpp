// A second process for the lock tests. Usage:
//   kwa_db_lock_holder <folder> <table> row <n>   locks the n-th row (1-based, table order)
//   kwa_db_lock_holder <folder> <table> open      opens the table shared
//   kwa_db_lock_holder <folder> <table> exclusive opens the table exclusively
// Prints "locked" once it holds the lock, then waits until it is killed.
// With KWA_LOCK_DATABASE set, the folder's parent is this copy's root on the
// database server KWA_LOCK_SERVER (user KWA_LOCK_USER): another PC sharing
// the caller's tables.
#include "platform/db/table.h"
#include "tests/support/lock_holder_main.h"

#include <QFileInfo>

int main(int argc, char **argv)
{
    return runLockHolder(argc, argv, 3, "folder table row <n>|open|exclusive", [](const QStringList &args) {
        if (qEnvironmentVariableIsSet("KWA_LOCK_DATABASE")) {
            kwa::db::ServerLogin login;
            login.alias = QStringLiteral("LOCKHOLDER");
            login.server = qEnvironmentVariable("KWA_LOCK_SERVER");
            login.database = qEnvironmentVariable("KWA_LOCK_DATABASE");
            login.user = qEnvironmentVariable("KWA_LOCK_USER");
            kwa::db::Database::mapServerRoot(QFileInfo(args[0]).absolutePath(), login);
        }
        auto db = kwa::db::Database::open(args[0]);
        kwa::db::Table table(db, args[1]);
        const QString &mode = args[2];
        table.open(mode == QLatin1String("exclusive"));
        if (mode == QLatin1String("row")) {
            const int n = args.size() > 3 ? args[3].toInt() : 1;
            for (int i = 1; i < n; ++i)
                table.next();
            if (!table.lockRow()) {
                printLine("busy");
                return 1;
            }
        }
        holdUntilKilled();
    });
}
