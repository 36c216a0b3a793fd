// A second copy of the program for the object database's lock tests. Usage:
//   kwa_odb_lock_holder <folder> <table> <machine id>
// Opens the object table in the folder, finds the row of the machine id on
// the primary index "MachineId", locks it, prints "locked" and waits until it
// is killed.
#include "core/bde_odb_driver.h"
#include "core/object_database.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace {

// Declares the key of the machine tables; the objects themselves are never
// read here.
class KeyOnlyFile : public TObjectFile
{
public:
    KeyOnlyFile(TObjectDatabase &database, const QString &table)
        : TObjectFile(database, TObject::StaticClass(), table)
    { }
    void ObjectToFields(const TObject &) override { }

protected:
    void DefineFields() override { AddField(QStringLiteral("MachineId"), oftString, 32); }
    void DefineIndexes() override
    {
        AddIndex(QStringLiteral("MachineId"), {oioPrimary, oioUnique}, {QStringLiteral("MachineId")});
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s folder table machine-id\n", argv[0]);
        return 2;
    }
    try {
        TObjectDatabase database(TBdeOdbDriver::DriverClass(), QString::fromLocal8Bit(argv[1]));
        database.Open();
        KeyOnlyFile file(database, QString::fromLocal8Bit(argv[2]));
        TOdbDriver &driver = database.Driver();
        const qint32 handle = driver.OpenObjectFile(file.TableName(), file);
        file.FieldByName(QStringLiteral("MachineId")).SetStringValue(QString::fromLocal8Bit(argv[3]));
        TOdbIndex *index = OdbItems<TOdbIndex>(file.Indexes()).front();
        if (!driver.FindKey(handle, file.Fields(), *index)) {
            std::printf("missing\n");
            std::fflush(stdout);
            return 1;
        }
        if (!driver.LockRow(handle)) {
            std::printf("busy\n");
            std::fflush(stdout);
            return 1;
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
