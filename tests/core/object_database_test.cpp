/*
 * Checks the object database layer from the bottom up: key field buffers, the byte layout of
 * stored records, the driver registry, handle allocation, and then object files on real tables. A
 * stub driver that merely counts rows stands in for the engine where the base driver and the ties
 * between files and their database are tested; the later fixtures go through TBdeOdbDriver. The
 * usual path is to open the database, open a file, set a current object, and call an operation
 * that copies the object into key fields and a stream for the driver. Many tests depend on where
 * the previous call left the row, so the order of their statements matters.
 */
#include "core/bde_odb_driver.h"
#include "core/object_database.h"
#include "tests/core/odb_test_objects.h"
#include "tests/support/raised_message.h"
#include "tests/platform/db/engines.h"
#include "tests/support/temp_root.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// --- test objects ---------------------------------------------------------

// Another streamable class, for the class check of SetCurrentObject.
class TOdbTestOther : public TObject
{
    KWA_OBJECT(TOdbTestOther, TObject)
public:
    static void Register()
    {
        // The flag lets the constructor call this for each new object while the class is
        // registered once. Both stream functions are empty because the class has no data to store.
        static bool done = false;
        if (!done) {
            done = true;
            RegisterStreamable(StaticClass(), {[](TObject *, TObjectReader &) {}},
                {[](const TObject *, TObjectWriter &) {}});
        }
    }
    TOdbTestOther() { Register(); }
};

// The machine file without its secondary index.
class MachineIdOnlyFile : public MachineFile
{
public:
    using MachineFile::MachineFile;

protected:
    // Replaces the base file's index list but keeps its fields, so the table can carry the index
    // "ByName" while this file knows nothing of it.
    void DefineIndexes() override { AddIndex("MachineId", {oioPrimary, oioUnique}, {"MachineId"}); }
};

// An auto-increment key copied back into the object's Number.
class NumberedFile : public TObjectFile
{
public:
    // Uses a table of its own, "Numbered", so it can share a database with the machine file
    // without the two declaring different layouts for one table.
    explicit NumberedFile(TObjectDatabase &database)
        : TObjectFile(database, TOdbTestMachine::StaticClass(), QStringLiteral("Numbered"))
    { }
    // Copies the number on its way in. A new object goes in with Number 0, and the table's
    // numbering supplies the real value.
    void ObjectToFields(const TObject &object) override
    {
        FieldByName("Id").SetIntegerValue(static_cast<const TOdbTestMachine &>(object).Number);
    }
    // The way back: after an insert, the number given to the row is taken from the field into the
    // object, which is how the stored object learns its own key.
    void FieldsToObject(TObject &object) override
    {
        static_cast<TOdbTestMachine &>(object).Number = FieldByName("Id").GetIntegerValue();
    }

protected:
    void DefineFields() override { AddField("Id", oftAutoInc, 4); }
    void DefineIndexes() override { AddIndex("Id", {oioPrimary}, {"Id"}); }
};

// --- key fields -----------------------------------------------------------

TEST(OdbFieldTest, ValueBuffersKeepTheirFormats)
{
    // Size 32 counts the length byte in front of the text, which leaves room for 31 characters.
    // The 40 given are cut to 31 without an error, and byte 0 of the buffer holds 31.
    TOdbField text("MachineId", oftString, 32);
    text.SetStringValue(QString(40, QLatin1Char('x')));
    EXPECT_EQ(text.GetStringValue(), QString(31, QLatin1Char('x')));
    EXPECT_EQ(text.Size(), 32);
    EXPECT_EQ(uint8_t(text.Buffer()[0]), 31);
    text.SetStringValue("Caf\u00e9");
    EXPECT_EQ(text.GetStringValue(), QString("Caf\u00e9"));
    // One byte per character: length 4, then C, a, f and E9 for the accented letter, where UTF-8
    // would need two bytes. The literal is split after \x04 because C, a and f are hex digits and
    // would otherwise be read as part of the escape.
    EXPECT_EQ(text.Buffer().mid(0, 5),
        QByteArray("\x04"
                   "Caf\xe9"));

    // The size passed in does not count for a number: 99 is given and the buffer still has 10
    // bytes. -1234.5 has an exact binary form, so the round trip can be compared with plain
    // equality.
    TOdbField number("Price", oftFloat, 99);
    number.SetFloatValue(-1234.5);
    EXPECT_EQ(number.Size(), 10);
    EXPECT_EQ(number.GetFloatValue(), -1234.5);

    // Given size 0, the field still takes 4 bytes. -2 is 0xFFFFFFFE, stored low byte first as FE
    // FF FF FF.
    TOdbField count("Count", oftInteger, 0);
    count.SetIntegerValue(-2);
    EXPECT_EQ(count.Size(), 4);
    EXPECT_EQ(count.Buffer(), QByteArray("\xfe\xff\xff\xff", 4));
    // 70000 does not fit in 16 bits, so a field that kept two bytes would return 4464 here.
    TOdbField id("Id", oftAutoInc, 0);
    id.SetIntegerValue(70000);
    EXPECT_EQ(id.GetIntegerValue(), 70000);
}

// Reading or writing through the accessor of another type raises instead of converting, even where
// a conversion would be possible, such as the text "1" into a number.
TEST(OdbFieldTest, AccessOfTheWrongTypeRaises)
{
    TOdbField text("T", oftString, 8);
    TOdbField number("F", oftFloat, 0);
    TOdbField count("I", oftInteger, 0);
    TOdbField id("A", oftAutoInc, 0);
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"integer of string", [&] { text.GetIntegerValue(); }},
        {"float into string", [&] { text.SetFloatValue(1); }},
        {"string of float", [&] { number.GetStringValue(); }},
        {"integer into float", [&] { number.SetIntegerValue(1); }},
        {"float of integer", [&] { count.GetFloatValue(); }},
        {"string into auto-increment", [&] { id.SetStringValue("1"); }},
    };
    // The error carries no detail, so its message is the bare class name. The label in `what`
    // tells which case failed, since the loop goes on after a mismatch.
    for (const auto &[what, call] : cases)
        EXPECT_EQ(messageOf<EOdbInvalidFieldType>(call), "EOdbInvalidFieldType") << what;
}

TEST(OdbFieldTest, SameValueComparesWithinCompatibleTypes)
{
    // An integer field and an auto-increment field both hold whole numbers and may be compared.
    // The check is made once from either side, so neither type has to be the one on the left.
    TOdbField count("I", oftInteger, 0);
    TOdbField id("A", oftAutoInc, 0);
    count.SetIntegerValue(5);
    id.SetIntegerValue(5);
    EXPECT_TRUE(count.SameValue(id));
    id.SetIntegerValue(6);
    EXPECT_FALSE(id.SameValue(count));

    // The declared sizes 10 and 20 differ and have no effect; the text alone decides. Upper and
    // lower case are distinct here, unlike in field name lookup.
    TOdbField a("S", oftString, 10);
    TOdbField b("S", oftString, 20);
    a.SetStringValue("abc");
    b.SetStringValue("ABC");
    EXPECT_FALSE(a.SameValue(b));
    b.SetStringValue("abc");
    EXPECT_TRUE(a.SameValue(b));

    // 0.0 and -0.0 are equal as numbers but differ in their sign bit, so comparing the two buffers
    // byte by byte would fail this check.
    TOdbField x("F", oftFloat, 0);
    TOdbField y("F", oftFloat, 0);
    x.SetFloatValue(0.0);
    y.SetFloatValue(-0.0);
    EXPECT_TRUE(x.SameValue(y));

    // Incompatible types raise instead of returning false, so a mismatch between two field lists
    // cannot pass for a changed value.
    EXPECT_EQ(messageOf<EOdbFieldsNotComparable>([&] { a.SameValue(count); }), "EOdbFieldsNotComparable");
    EXPECT_EQ(messageOf<EOdbFieldsNotComparable>([&] { x.SameValue(id); }), "EOdbFieldsNotComparable");
}

// --- stored bodies --------------------------------------------------------

QByteArray recordOf(const TObject &object)
{
    // Writes one object into a fresh stream and returns the bytes, header included, so the tests
    // can compare a record with literal bytes or look for it inside another.
    TObjectStream stream;
    WriteObjectRecord(stream, &object);
    return stream.Bytes();
}

TEST(OdbStoredBodyTest, FieldBodyIsNameTypeSizeAndBuffer)
{
    // The value has four different bytes, so a wrong byte order would show: 0x01020304 must appear
    // as 04 03 02 01. The explicit lengths 17 and 12 are needed because the header ends in a zero
    // byte, at which a plain C string would stop.
    TOdbField field("No", oftInteger, 0);
    field.SetIntegerValue(0x01020304);
    // "TPF0", "TOdbField", version 1, then the body.
    const QByteArray expected = QByteArray("TPF0\x06\x09TOdbField\x01\x00", 17)
        + QByteArray("\x06\x02No"
                     "\x02\x02"
                     "\x02\x04"
                     "\x04\x03\x02\x01",
            12);
    EXPECT_EQ(recordOf(field), expected);

    // The clone must bring back the value as well as the name and type, since the buffer is part
    // of the stored body.
    const auto copy = CloneObject(&field);
    EXPECT_EQ(copy->Name(), "No");
    EXPECT_EQ(copy->FieldType(), oftInteger);
    EXPECT_EQ(copy->GetIntegerValue(), 0x01020304);
}

TEST(OdbStoredBodyTest, IndexBodyIsKeyListNameAndOptionsInAscendingOrder)
{
    // The options are given with descending first on purpose. The record must list them in
    // ascending order whatever order the caller used, so equal indexes give equal bytes.
    const TOdbIndex index("ByStore", {oioDescending, oioUnique}, {"Store", "Number"});
    const QByteArray record = recordOf(index);
    const QByteArray list = recordOf(index.Fields());
    const QByteArray header("TPF0\x06\x09TOdbIndex\x01\x00", 17);
    // Asserted rather than expected, because the offsets below are counted from the end of this
    // header and mean nothing if it differs.
    ASSERT_TRUE(record.startsWith(header));
    // The key list is embedded as a complete record with its own header, so it can be compared
    // with the list written alone. After it come the name, the number of options (2), and the
    // options themselves as 1 and 3.
    EXPECT_EQ(record.mid(header.size(), list.size()), list);
    EXPECT_EQ(record.mid(header.size() + list.size()),
        QByteArray("\x06\x07"
                   "ByStore"
                   "\x02\x02"
                   "\x02\x01"
                   "\x02\x03"));

    const auto copy = CloneObject(&index);
    EXPECT_EQ(copy->Name(), "ByStore");
    EXPECT_EQ(copy->FieldNames(), QStringList({"Store", "Number"}));
    EXPECT_EQ(copy->Options(), TOdbIndexOptions({oioUnique, oioDescending}));
}

TEST(OdbStoredBodyTest, FieldListClonesThroughItsRegisteredCompareFunction)
{
    // A function pointer has no meaning in stored bytes, so the clone has to find the compare
    // function again by other means. The lookup of "machineid" then shows that names are matched
    // without regard to case.
    TUnorderedList fields(TOdbField::StaticClass(), CompareOdbField);
    fields.Append(new TOdbField("MachineId", oftString, 32));
    static_cast<TOdbField *>(fields.Current())->SetStringValue("M1");
    const auto copy = CloneObject(&fields);
    EXPECT_EQ(copy->CompareFunc(), &CompareOdbField);
    EXPECT_EQ(OdbFieldByName(*copy, "machineid").GetStringValue(), "M1");
}

// --- errors and registry --------------------------------------------------

TEST(OdbErrorTest, MessageIsClassNameOrClassNameAndDetail)
{
    // Three forms: no detail gives the class name alone, a detail is added after a full stop and a
    // carriage return, and an empty detail still gets that separator. Passing "" is therefore not
    // the same as passing nothing.
    EXPECT_EQ(messageOf<EOdbKeyViolation>([] { RaiseOdbError<EOdbKeyViolation>(); }), "EOdbKeyViolation");
    EXPECT_EQ(messageOf<EOdbKeyViolation>([] { RaiseOdbError<EOdbKeyViolation>("MachineId"); }),
        QString("EOdbKeyViolation.\rMachineId"));
    EXPECT_EQ(messageOf<EOdbFieldDoesNotExist>([] { RaiseOdbError<EOdbFieldDoesNotExist>(""); }),
        QString("EOdbFieldDoesNotExist.\r"));
}

TEST(OdbDriverRegistryTest, BdeIsRegisteredAndItsNameIsTakenInAnyCase)
{
    // Nothing in this test registers the driver under "bde", so it must already be in the
    // registry. The assertion stops the test if it is not, as the refusal checked next depends on
    // it.
    ASSERT_EQ(FindOdbDriver("bde"), &TBdeOdbDriver::DriverClass());
    // The refusal quotes the name as the caller spelled it.
    EXPECT_EQ(messageOf<EOdbDriverAlreadyRegistered>(
                  [] { RegisterOdbDriver(TBdeOdbDriver::DriverClass(), "bde"); }),
        QString("EOdbDriverAlreadyRegistered.\rbde"));
    // Shows that the name is free beforehand, so that the lookup in capitals below can succeed
    // through the new registration alone. One driver class may stand under several names.
    EXPECT_EQ(FindOdbDriver("Paradox Twin"), nullptr);
    RegisterOdbDriver(TBdeOdbDriver::DriverClass(), "Paradox Twin");
    EXPECT_EQ(FindOdbDriver("PARADOX TWIN"), &TBdeOdbDriver::DriverClass());
}

// --- the abstract driver's defaults ---------------------------------------

// A driver with string fields only and none of the optional services; its
// tables are plain counters.
class CountingTable : public QObject
{
public:
    // The whole content of a table: inserts and deletes change this number, and no row data is
    // kept.
    int rows = 0;
};

// Overrides what a concrete driver has to supply and leaves transactions, file locks and row locks
// to the base class, whose refusals are under test. Moves and searches report no row, so a file on
// this driver can insert and count but not read anything back.
class StringOnlyDriver : public TOdbDriver
{
public:
    using TOdbDriver::TOdbDriver;
    static const TOdbDriverClass &DriverClass()
    {
        // A function-local static, so each call returns the same descriptor object. The factory
        // inside it builds a driver from the database name.
        static const TOdbDriverClass cls(
            "StringOnlyDriver", [](const QString &name) -> std::unique_ptr<TOdbDriver> {
                return std::make_unique<StringOnlyDriver>(name);
            });
        return cls;
    }
    // The base class goes by this set: a file that declares a field of another type is refused
    // when its field list is built.
    TOdbFieldTypes SupportedFieldTypes() const override { return {oftString}; }

protected:
    qint32 DoOpenObjectFile(const QString &, TObjectFile &) override
    {
        // The base class owns the table from here on and chooses its handle, so the numbering seen
        // in the handle tests is the base class's and not this driver's.
        return AddTable(std::make_unique<CountingTable>());
    }
    void DoCloseObjectFile(qint32 handle) override { RemoveTable(handle); }
    void DoDropObjectFile(const QString &) override { }
    void DoCreateObjectFile(const QString &, TObjectFile &) override { }
    void DoInsertRow(qint32 handle, TUnorderedList &, TObjectStream &) override { ++table(handle).rows; }
    void DoUpdateRow(qint32, TUnorderedList &, TObjectStream &) override { }
    void DoDeleteRow(qint32 handle) override { --table(handle).rows; }
    QString DoGetIndexName(qint32) override { return QString(); }
    void DoSetIndexName(qint32, const QString &) override { }
    void DoReadObject(qint32, TObjectStream &) override { }
    bool DoNext(qint32) override { return false; }
    bool DoPrior(qint32) override { return false; }
    bool DoFirst(qint32) override { return false; }
    bool DoLast(qint32) override { return false; }
    bool DoFindKey(qint32, TUnorderedList &, const TOdbIndex &) override { return false; }
    void DoFindNearest(qint32, TUnorderedList &, const TOdbIndex &) override { }
    // The base driver's IsEmpty is answered from this count, which is how an insert becomes
    // visible to the tests.
    int DoRecordCount(qint32 handle) override { return table(handle).rows; }
    TOdbDriverBookmark DoGetBookmark(qint32) override { return {}; }
    void DoGotoBookmark(qint32, const TOdbDriverBookmark &) override { }
    void DoFreeBookmark(qint32, TOdbDriverBookmark &) override { }

private:
    // The cast holds because DoOpenObjectFile adds no other kind of table. A second table type in
    // this driver would need a check here.
    CountingTable &table(qint32 handle) { return *static_cast<CountingTable *>(TableOfHandle(handle)); }
};

// The smallest file that can be opened: one key field of a chosen type, no index and no copying
// from the object. Its inserts therefore reach the driver with the field left unset, which the
// counting driver does not mind.
class KeyOnlyFile : public TObjectFile
{
public:
    KeyOnlyFile(TObjectDatabase &database, TOdbFieldType keyType, const QString &table = "T")
        : TObjectFile(database, TOdbTestMachine::StaticClass(), table)
        , m_keyType(keyType)
    { }
    void ObjectToFields(const TObject &) override { }

protected:
    void DefineFields() override { AddField("Key", m_keyType, 10); }
    void DefineIndexes() override { }

private:
    // Read when the field list is first built, not during construction: a virtual call from the
    // base constructor would not reach DefineFields here, and this member would not be set yet.
    TOdbFieldType m_keyType;
};

TEST(OdbDriverTest, BaseDriverRefusesWhatItDoesNotSupport)
{
    // The name "anything" is free to choose, as the stub driver opens no folder. Constructing the
    // file with a float key raises nothing; the refusal comes when Fields() builds the list.
    TObjectDatabase database(StringOnlyDriver::DriverClass(), "anything");
    KeyOnlyFile unsupported(database, oftFloat);
    EXPECT_EQ(
        messageOf<EOdbFieldTypeNotSupported>([&] { unsupported.Fields(); }), "EOdbFieldTypeNotSupported");

    KeyOnlyFile file(database, oftString);
    // Nothing reaches the driver before it is opened.
    EXPECT_THROW(file.Open(), EOdbDatabaseNotOpened);
    // Calling the driver directly does not get round the check: it refuses by itself while the
    // database is closed, before it looks at the handle.
    EXPECT_THROW(database.Driver().RecordCount(1), EOdbDatabaseNotOpened);

    database.Open();
    file.Open();
    TOdbDriver &driver = database.Driver();
    // The remaining calls run on an open database, so what they raise concerns the missing service
    // or the bad handle and not the closed state.
    EXPECT_FALSE(driver.NeedsKeyCheckOnInsert());
    EXPECT_THROW(driver.StartTransaction(), EOdbTransactionNotSupported);
    EXPECT_THROW(driver.Commit(), EOdbTransactionNotSupported);
    EXPECT_THROW(driver.Rollback(), EOdbTransactionNotSupported);
    EXPECT_THROW(driver.OpenObjectFileExclusive("T", file), EOdbFileLockingNotSupported);
    EXPECT_THROW(driver.LockRow(file.Handle()), EOdbObjectLockingNotSupported);
    EXPECT_THROW(driver.UnlockRow(file.Handle()), EOdbObjectLockingNotSupported);
    EXPECT_THROW(driver.RecordCount(file.Handle() + 1), EOdbInvalidObjectFileHandle);
    // IsEmpty is RecordCount 0.
    EXPECT_TRUE(file.IsEmpty());
    const TOdbTestMachine m("A", "a");
    file.SetCurrentObject(&m);
    file.Insert();
    EXPECT_FALSE(file.IsEmpty());
}

// Handles count from 1, and 0 marks a closed file. With 1 to 4 in use, closing the first and third
// files frees 1 and 3; the fifth file takes 1, and the first file, reopened, gets 3 instead of its
// old handle. Code must therefore not keep a handle across Close.
TEST(OdbDriverTest, HandlesAreTheSmallestFreeOnes)
{
    TObjectDatabase database(StringOnlyDriver::DriverClass(), "anything");
    database.Open();
    std::vector<std::unique_ptr<KeyOnlyFile>> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(std::make_unique<KeyOnlyFile>(database, oftString));
        files.back()->Open();
        EXPECT_EQ(files.back()->Handle(), i + 1);
    }
    files[0]->Close();
    files[2]->Close();
    EXPECT_EQ(files[0]->Handle(), 0);
    KeyOnlyFile fifth(database, oftString);
    fifth.Open();
    EXPECT_EQ(fifth.Handle(), 1);
    files[0]->Open();
    EXPECT_EQ(files[0]->Handle(), 3);
    // Every open table is still found by its handle.
    for (qint32 handle : {1, 2, 3, 4})
        EXPECT_EQ(database.Driver().RecordCount(handle), 0);
    // Five files exist but at most four were open at once, so handle 5 was never given out.
    EXPECT_THROW(database.Driver().CloseObjectFile(5), EOdbInvalidObjectFileHandle);
}

TEST(OdbDriverTest, DatabaseCloseClosesItsFilesAndOutlivedFilesAreDetached)
{
    // Held by pointer so the database can be destroyed while `a` still exists. Three endings are
    // covered: a file destroyed while open leaves the database's list, closing the database closes
    // its files, and destroying the database also clears the file's link to it.
    auto database = std::make_unique<TObjectDatabase>(StringOnlyDriver::DriverClass(), "anything");
    database->Open();
    KeyOnlyFile a(*database, oftString);
    auto b = std::make_unique<KeyOnlyFile>(*database, oftString);
    a.Open();
    b->Open();
    b.reset();
    EXPECT_EQ(database->Files(), std::vector<TObjectFile *>({&a}));
    database->Close();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_FALSE(database->IsOpen());
    database->Open();
    a.Open();
    database.reset();
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(a.Database(), nullptr);
    // A detached file reports the same error as one whose database is closed, so callers need no
    // separate case for a missing database.
    EXPECT_THROW(a.Open(), EOdbDatabaseNotOpened);
}

// --- object files on engine tables ----------------------------------------

class ObjectFileTest : public ::testing::TestWithParam<EngineKind>
{
protected:
    // The engine is chosen before the database is opened, since the database opens its tables
    // through it. The file is left open and empty for each test.
    void SetUp() override
    {
        KWA_USE_ENGINE(engine, GetParam(), root.path());
        folder = root.makeDir("data");
        database = std::make_unique<TObjectDatabase>(TBdeOdbDriver::DriverClass(), folder);
        database->Open();
        file = std::make_unique<MachineFile>(*database);
        file->OpenOrCreate();
    }

    // Members are destroyed in reverse order: the file first, then its database, then the engine
    // scope, and the temporary folder last. Moving `root` or `engine` further down would take them
    // away while tables are still open.
    TempRoot root;
    EngineScope engine;
    QString folder;
    std::unique_ptr<TObjectDatabase> database;
    std::unique_ptr<MachineFile> file;
};

TEST_P(ObjectFileTest, EmptyFileHasNoCurrentObject)
{
    // On an empty table, moves and searches answer false, while operations that need an object
    // raise. Insert is among the latter: it takes its data from the current object and does not
    // need a row.
    EXPECT_TRUE(file->IsEmpty());
    EXPECT_EQ(file->RecordCount(), 0);
    EXPECT_FALSE(file->First());
    EXPECT_FALSE(file->Find());
    EXPECT_EQ(messageOf<EOdbObjectFileNotPositioned>([&] { file->GetCurrentObject(); }),
        "EOdbObjectFileNotPositioned");
    EXPECT_THROW(file->Insert(), EOdbObjectFileNotPositioned);
    EXPECT_THROW(file->Update(), EOdbObjectFileNotPositioned);
    EXPECT_THROW(file->Delete(), EOdbObjectFileNotPositioned);
}

TEST_P(ObjectFileTest, CurrentObjectIsAPrivateCopyOfTheFilesClass)
{
    // Changing `m` after the call must not reach the file, which would otherwise store something
    // other than what it was given.
    TOdbTestMachine m("M1", "First");
    file->SetCurrentObject(&m);
    m.Name = "Changed";
    EXPECT_EQ(machineOf(file->GetCurrentObject()).Name, "First");
    EXPECT_NE(file->GetCurrentObject(), &m);

    const TOdbTestOther other;
    // The class is checked before anything is replaced, so M1 is still current after the refusal.
    // Null is accepted and clears the current object.
    EXPECT_THROW(file->SetCurrentObject(&other), EInvalidObjectType);
    EXPECT_EQ(machineOf(file->GetCurrentObject()).MachineId, "M1");
    file->SetCurrentObject(nullptr);
    EXPECT_FALSE(file->HasCurrentObject());
}

TEST_P(ObjectFileTest, ObjectsSurviveReopenAndAreFoundUpdatedAndDeleted)
{
    // Stored out of key order, so that the walk further down shows the order of the index and not
    // that of insertion.
    file->Put("M3", "Charlie");
    file->Put("M1", "Alpha");
    file->Put("M2", "Bravo");
    file->Close();
    file->SetCurrentObject(nullptr);

    MachineFile again(*database);
    again.Open();
    // Opening selects the first declared index and loads the first object.
    EXPECT_EQ(again.GetIndexName(), "MachineId");
    EXPECT_EQ(machineOf(again.GetCurrentObject()).Name, "Alpha");
    EXPECT_EQ(again.Walk(), QStringList({"M1", "M2", "M3"}));
    EXPECT_EQ(again.RecordCount(), 3);

    // Only the key needs to be filled in for a search; the empty name is replaced when Find loads
    // the stored object.
    const TOdbTestMachine key("M2", "");
    again.SetCurrentObject(&key);
    ASSERT_TRUE(again.Find());
    EXPECT_EQ(machineOf(again.GetCurrentObject()).Name, "Bravo");
    EXPECT_EQ(again.FieldByName("name").GetStringValue(), "Bravo");

    const TOdbTestMachine renamed("M2", "Bravo Two", 7);
    again.SetCurrentObject(&renamed);
    // Update rewrites the row that Find left the table on. Setting the current object in between
    // replaces the data to be written without moving the table.
    again.Update();
    const TOdbTestMachine missing("M9", "");
    again.SetCurrentObject(&missing);
    EXPECT_FALSE(again.Find());
    // The key object goes in again so that the name and number checked below come from the stored
    // row and not from the object used for the update.
    again.SetCurrentObject(&key);
    ASSERT_TRUE(again.Find());
    EXPECT_EQ(machineOf(again.GetCurrentObject()).Name, "Bravo Two");
    EXPECT_EQ(machineOf(again.GetCurrentObject()).Number, 7);

    // Deleting a row loads the row the table moves to.
    again.Delete();
    EXPECT_EQ(machineOf(again.GetCurrentObject()).MachineId, "M3");
    EXPECT_EQ(again.Walk(), QStringList({"M1", "M3"}));
    ASSERT_TRUE(again.Last());
    EXPECT_EQ(machineOf(again.GetCurrentObject()).MachineId, "M3");

    // Deleting the last rows leaves no current object.
    again.Delete();
    // M1 and M3 are left, with the table on M3. The first delete removes M3 and falls back to M1,
    // which this one removes.
    again.Delete();
    EXPECT_TRUE(again.IsEmpty());
    EXPECT_FALSE(again.HasCurrentObject());
}

// Rows found by a key object, rewritten, stored and deleted without the file
// taking a copy of the caller's object or reading a row nobody asked for.
TEST_P(ObjectFileTest, KeyedCallsWorkOnTheCallersObjectAndLeaveNoCurrentObject)
{
    file->Put("M1", "Alpha");
    file->Put("M2", "Bravo");
    file->Put("M3", "Charlie");
    const TOdbTestMachine key("M2", "");
    const TOdbTestMachine missing("M9", "");

    ASSERT_TRUE(file->Find(key));
    EXPECT_EQ(machineOf(file->GetCurrentObject()).Name, "Bravo");
    // Ownership passes to the caller and the file is left without a current object, so a second
    // take returns null.
    std::unique_ptr<TObject> taken = file->TakeCurrentObject();
    ASSERT_TRUE(taken);
    EXPECT_EQ(machineOf(taken.get()).Name, "Bravo");
    EXPECT_FALSE(file->HasCurrentObject());
    EXPECT_FALSE(file->TakeCurrentObject());
    EXPECT_FALSE(file->Find(missing));
    EXPECT_FALSE(file->HasCurrentObject());

    // Locate positions without loading; UpdateFrom writes the caller's object.
    ASSERT_TRUE(file->Locate(key));
    EXPECT_FALSE(file->HasCurrentObject());
    const TOdbTestMachine renamed("M2", "Bravo Two", 7);
    file->UpdateFrom(renamed);
    EXPECT_FALSE(file->HasCurrentObject());
    ASSERT_TRUE(file->Find(key));
    EXPECT_EQ(machineOf(file->GetCurrentObject()).Name, "Bravo Two");
    EXPECT_EQ(machineOf(file->GetCurrentObject()).Number, 7);
    EXPECT_FALSE(file->Locate(missing));

    // DeleteRow deletes the located row and reads no other.
    ASSERT_TRUE(file->Locate(TOdbTestMachine("M1", "")));
    // Unlike Delete, this needs a located row but no current object, and loads nothing afterwards.
    file->DeleteRow();
    EXPECT_FALSE(file->HasCurrentObject());
    EXPECT_EQ(file->Walk(), QStringList({"M2", "M3"}));

    file->InsertFrom(TOdbTestMachine("M4", "Delta"));
    EXPECT_FALSE(file->HasCurrentObject());
    EXPECT_EQ(file->Walk(), QStringList({"M2", "M3", "M4"}));
    // A taken key is refused as Insert refuses it; the file is left as it was.
    EXPECT_ANY_THROW(file->InsertFrom(TOdbTestMachine("M4", "Other")));
    EXPECT_FALSE(file->HasCurrentObject());
    EXPECT_EQ(file->RecordCount(), 3);

    const TOdbTestOther other;
    EXPECT_THROW(file->Locate(other), EInvalidObjectType);
    EXPECT_THROW(file->Find(other), EInvalidObjectType);
    EXPECT_THROW(file->InsertFrom(other), EInvalidObjectType);
    EXPECT_THROW(file->UpdateFrom(other), EInvalidObjectType);

    // An insert that numbers the row works on a copy: the caller's object
    // keeps its number, the stored one gets the row's.
    NumberedFile numbered(*database);
    numbered.CreateTable();
    numbered.Open();
    const TOdbTestMachine a("a", "a");
    numbered.InsertFrom(a);
    // The same object goes in twice with Number 0. That works because each row gets a fresh
    // number; if the first insert had written 1 back into `a`, the second would no longer start
    // from 0.
    numbered.InsertFrom(a);
    EXPECT_EQ(a.Number, 0);
    EXPECT_FALSE(numbered.HasCurrentObject());
    QList<qint32> numbers;
    for (bool more = numbered.First(); more; more = numbered.Next())
        numbers.append(machineOf(numbered.GetCurrentObject()).Number);
    EXPECT_EQ(numbers, QList<qint32>({1, 2}));
}

TEST_P(ObjectFileTest, SecondaryIndexOrdersTheWalkAndFindRequiresADeclaredIndex)
{
    // By name the order is Alpha, mike, zulu, hence M2, M3, M1. That order would also come out of
    // a case-sensitive comparison; it is the search for "MIKE" that shows the index ignoring case.
    // The key's empty MachineId plays no part, since the current index covers the name.
    file->Put("M1", "zulu");
    file->Put("M2", "Alpha");
    file->Put("M3", "mike");
    file->SetIndexName("ByName");
    EXPECT_EQ(file->GetIndexName(), "ByName");
    EXPECT_EQ(file->Walk(), QStringList({"M2", "M3", "M1"}));
    const TOdbTestMachine key("", "MIKE");
    file->SetCurrentObject(&key);
    ASSERT_TRUE(file->Find());
    EXPECT_EQ(machineOf(file->GetCurrentObject()).MachineId, "M3");

    // The table's current index is one this file does not declare.
    MachineIdOnlyFile narrow(*database);
    narrow.Open();
    // Set through the driver, past the file object. Find needs the key fields of the current index
    // and takes them from the file's own declarations, so it has to raise when the index is not
    // among them.
    database->Driver().SetIndexName(narrow.Handle(), "ByName");
    narrow.SetCurrentObject(&key);
    EXPECT_EQ(
        messageOf<EOdbIndexDoesNotExist>([&] { narrow.Find(); }), QString("EOdbIndexDoesNotExist.\rByName"));
}

// An index on a field the file does not declare.
class BrokenIndexFile : public MachineFile
{
public:
    using MachineFile::MachineFile;

protected:
    // "Name" is declared and "Store" is not, so the check has to go through the whole key and name
    // the field that is missing.
    void DefineIndexes() override { AddIndex("ByStore", {}, {"Name", "Store"}); }
};

TEST_P(ObjectFileTest, UndeclaredFieldsAreNamedInTheError)
{
    EXPECT_EQ(messageOf<EOdbFieldDoesNotExist>([&] { file->FieldByName("Store"); }),
        QString("EOdbFieldDoesNotExist.\rStore"));
    // Addresses are compared: the lookup returns the field held in the list and not a copy, so a
    // value set through it reaches the driver.
    EXPECT_EQ(&file->FieldByName("MACHINEID"), file->Fields().GotoIndex(1));

    BrokenIndexFile broken(*database, "Broken");
    EXPECT_EQ(messageOf<EOdbFieldDoesNotExist>([&] { broken.CreateTable(); }),
        QString("EOdbFieldDoesNotExist.\rStore"));
    // The key is checked before the table is made, so a refused definition leaves no half-built
    // table behind. The cast is valid because SetUp opens this database with the BDE driver class.
    EXPECT_FALSE(static_cast<TBdeOdbDriver &>(database->Driver()).EngineDatabase()->tableExists("Broken"));
}

TEST_P(ObjectFileTest, EventsRunAroundTheirOperations)
{
    QStringList calls;
    // Makes a handler that appends its own name. It holds `calls` by reference and the name by
    // value, so one list collects the order across all the events.
    const auto record
        = [&calls](const char *name) { return [&calls, name](TObjectFile &) { calls.append(name); }; };
    file->OnBeforeInsert = record("BeforeInsert");
    file->OnAfterInsert = record("AfterInsert");
    file->OnWriteStream = record("WriteStream");
    file->OnReadStream = record("ReadStream");
    file->OnBeforeClose = record("BeforeClose");
    file->OnAfterClose = record("AfterClose");
    file->OnBeforeOpen = record("BeforeOpen");
    file->OnAfterOpen = record("AfterOpen");
    file->OnBeforeDelete = record("BeforeDelete");
    file->OnAfterDelete = record("AfterDelete");
    file->Put("M1", "a");
    file->Put("M2", "b");
    file->Close();
    file->Open();
    file->Delete();
    // A ReadStream follows AfterOpen because opening loads the first object, M1. Another follows
    // AfterDelete because the table moves on to M2 and loads it. Closing and the inserts read
    // nothing.
    EXPECT_EQ(calls,
        QStringList({"BeforeInsert", "WriteStream", "AfterInsert", "BeforeInsert", "WriteStream",
            "AfterInsert", "BeforeClose", "AfterClose", "BeforeOpen", "AfterOpen", "ReadStream",
            "BeforeDelete", "AfterDelete", "ReadStream"}));
    // The handlers refer to this test's list: the file goes first.
    file.reset();
}

TEST_P(ObjectFileTest, AutoIncrementKeysReachTheStoredObjects)
{
    NumberedFile numbered(*database);
    numbered.CreateTable();
    numbered.Open();
    for (const char *name : {"a", "b", "c"}) {
        const TOdbTestMachine m(name, name);
        numbered.SetCurrentObject(&m);
        numbered.Insert();
        EXPECT_EQ(
            machineOf(numbered.GetCurrentObject()).Number, numbered.FieldByName("Id").GetIntegerValue());
    }
    // After reopening, the numbers come from what was stored. Without this step the test would
    // show no more than that the object in memory had been updated.
    numbered.Close();
    numbered.Open();
    QList<qint32> numbers;
    for (bool more = numbered.First(); more; more = numbered.Next())
        numbers.append(machineOf(numbered.GetCurrentObject()).Number);
    EXPECT_EQ(numbers, QList<qint32>({1, 2, 3}));
}

TEST_P(ObjectFileTest, HandlesAreReusedAcrossEngineTables)
{
    MachineFile second(*database, "Second");
    second.CreateTable();
    second.Open();
    // SetUp's file was opened first and holds handle 1. Once it closes, the third table gets 1
    // rather than 3, the same rule as with the stub driver.
    EXPECT_EQ(file->Handle(), 1);
    EXPECT_EQ(second.Handle(), 2);
    file->Close();
    MachineFile third(*database, "Third");
    third.CreateTable();
    third.Open();
    EXPECT_EQ(third.Handle(), 1);
}

TEST(ObjectFileClosedDatabaseTest, EveryOperationBeforeOpenRaises)
{
    TempRoot root;
    // Built here without the fixture, because ObjectFileTest opens its database in SetUp.
    TObjectDatabase database(TBdeOdbDriver::DriverClass(), root.makeDir("data"));
    MachineFile file(database);
    const TOdbTestMachine m("M1", "a");
    // Allowed on a closed database. With an object in place, Insert, Update, Delete and Find
    // cannot fail for want of one, so the error must come from the closed database.
    file.SetCurrentObject(&m);
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"Open", [&] { file.Open(); }},
        {"CreateTable", [&] { file.CreateTable(); }},
        {"Insert", [&] { file.Insert(); }},
        {"Update", [&] { file.Update(); }},
        {"Delete", [&] { file.Delete(); }},
        {"Find", [&] { file.Find(); }},
        {"First", [&] { file.First(); }},
        {"Next", [&] { file.Next(); }},
        {"Last", [&] { file.Last(); }},
        {"RecordCount", [&] { file.RecordCount(); }},
        {"IsEmpty", [&] { file.IsEmpty(); }},
        {"GetIndexName", [&] { file.GetIndexName(); }},
        {"GetBookmark", [&] { file.GetBookmark(); }},
    };
    for (const auto &[what, call] : cases)
        EXPECT_EQ(messageOf<EOdbDatabaseNotOpened>(call), "EOdbDatabaseNotOpened") << what;
}

// --- the key check, on a dBASE alias --------------------------------------

class KeyCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        addAlias(root, "DBASEDATA", "DBASE");
        database = std::make_unique<TObjectDatabase>(TBdeOdbDriver::DriverClass(), "DBASEDATA");
        database->Open();
        // These tests are about the driver layer's own key check. Should the alias stop asking for
        // it, they would test something else, so setup fails and the test body does not run.
        ASSERT_TRUE(database->Driver().NeedsKeyCheckOnInsert());
        ASSERT_TRUE(database->Driver().NeedsKeyCheckOnUpdate());
        file = std::make_unique<MachineFile>(*database);
        file->OpenOrCreate();
    }

    TempRoot root;
    std::unique_ptr<TObjectDatabase> database;
    std::unique_ptr<MachineFile> file;
};

TEST_F(KeyCheckTest, DuplicateKeyOnInsertIsRefusedAndNothingMoves)
{
    file->Put("M1", "one");
    file->Put("M2", "two");
    // By name the order is "one" (M1), "two" (M2), so First and Next leave the table on M2, the
    // last row. The position is on a different index from the one whose key will clash, so an
    // unrestored index or row would show.
    file->SetIndexName("ByName");
    ASSERT_TRUE(file->First());
    ASSERT_TRUE(file->Next());

    const TOdbTestMachine duplicate("M1", "another one");
    file->SetCurrentObject(&duplicate);
    // The detail names the violated index, not the duplicate value.
    EXPECT_EQ(messageOf<EOdbKeyViolation>([&] { file->Insert(); }), QString("EOdbKeyViolation.\rMachineId"));
    EXPECT_EQ(file->RecordCount(), 2);
    // The fields, the index and the row are those of before the call.
    EXPECT_EQ(file->FieldByName("MachineId").GetStringValue(), "M2");
    EXPECT_EQ(file->FieldByName("Name").GetStringValue(), "two");
    EXPECT_EQ(file->GetIndexName(), "ByName");
    // No row follows M2 in name order. Had the search for the duplicate left the table on M1, Next
    // would have succeeded.
    EXPECT_FALSE(file->Next());
    EXPECT_EQ(file->Walk(), QStringList({"M1", "M2"}));
}

TEST_F(KeyCheckTest, UpdateChecksOnlyChangedKeys)
{
    file->Put("M1", "one");
    file->Put("M2", "two");
    const TOdbTestMachine key("M2", "");
    // Find places the table on M2, and the updates below work on that row. Whether a key counts as
    // changed is judged against this row's key, not against the object set before.
    file->SetCurrentObject(&key);
    ASSERT_TRUE(file->Find());

    // The key stays: no check, the row is rewritten.
    const TOdbTestMachine renamed("M2", "deux");
    file->SetCurrentObject(&renamed);
    file->Update();

    // The key moves onto another row's key.
    const TOdbTestMachine clash("M1", "deux");
    file->SetCurrentObject(&clash);
    EXPECT_EQ(messageOf<EOdbKeyViolation>([&] { file->Update(); }), QString("EOdbKeyViolation.\rMachineId"));
    // After the refusal the fields show the row's own key again and the table is still on M2,
    // which lets the next update move that same row to M3 without another Find.
    EXPECT_EQ(file->FieldByName("MachineId").GetStringValue(), "M2");

    // The key moves onto a free one.
    const TOdbTestMachine moved("M3", "trois");
    file->SetCurrentObject(&moved);
    file->Update();
    EXPECT_EQ(file->Walk(), QStringList({"M1", "M3"}));
}

} // namespace

// Runs the ObjectFileTest cases once for SQLite and once for PostgreSQL, with engineLabel naming
// the runs. The stub driver tests and the dBASE fixture are not parameterized and run once.
INSTANTIATE_TEST_SUITE_P(
    Engines, ObjectFileTest, ::testing::Values(EngineKind::SQLite, EngineKind::PostgreSQL), engineLabel);
