// A second copy of the program for the object database's lock tests. Usage:
//   kwa_odb_lock_holder <folder> <table> <machine id>
// Opens the object table in the folder, finds the row of the machine id on
// the primary index "MachineId", locks it, prints "locked" and waits until it
// is killed.
#include "core/bde_odb_driver.h"
#include "core/object_database.h"
#include "tests/support/lock_holder_main.h"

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
    return runLockHolder(argc, argv, 3, "folder table machine-id", [](const QStringList &args) {
        TObjectDatabase database(TBdeOdbDriver::DriverClass(), args[0]);
        database.Open();
        KeyOnlyFile file(database, args[1]);
        TOdbDriver &driver = database.Driver();
        const qint32 handle = driver.OpenObjectFile(file.TableName(), file);
        file.FieldByName(QStringLiteral("MachineId")).SetStringValue(args[2]);
        TOdbIndex *index = OdbItems<TOdbIndex>(file.Indexes()).front();
        if (!driver.FindKey(handle, file.Fields(), *index)) {
            printLine("missing");
            return 1;
        }
        if (!driver.LockRow(handle)) {
            printLine("busy");
            return 1;
        }
        holdUntilKilled();
    });
}
