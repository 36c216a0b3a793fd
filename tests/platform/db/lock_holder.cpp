// A second process for the lock tests. Usage:
//   kwa_db_lock_holder <folder> <table> row <n>   locks the n-th row (1-based, table order)
//   kwa_db_lock_holder <folder> <table> open      opens the table shared
//   kwa_db_lock_holder <folder> <table> exclusive opens the table exclusively
// Prints "locked" once it holds the lock, then waits until it is killed.
#include "platform/db/table.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s folder table row <n>|open|exclusive\n", argv[0]);
        return 2;
    }
    try {
        auto db = kwa::db::Database::open(QString::fromLocal8Bit(argv[1]));
        kwa::db::Table table(db, QString::fromLocal8Bit(argv[2]));
        const QByteArray mode = argv[3];
        table.open(mode == "exclusive");
        if (mode == "row") {
            const int n = argc > 4 ? std::atoi(argv[4]) : 1;
            for (int i = 1; i < n; ++i)
                table.next();
            if (!table.lockRow()) {
                std::printf("busy\n");
                std::fflush(stdout);
                return 1;
            }
        }
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;)
            pause();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
