/*
 * Checks how objects are written to a stream as tagged records and read back, byte for byte where
 * the layout matters. Most tests go through a small probe class whose body is supplied by two
 * static hooks: bodyOf runs a writer and returns the bytes after the record header, and readBody
 * puts that header before given bytes and runs a reader over them. Two further probes count their
 * live instances, so tests can show that a failed read frees what it built. The remaining tests
 * cover class versions, damaged input, nesting depth, files, the class and compare-function
 * registries, and cloning.
 */
#include "core/code_page.h"
#include "core/containers.h"
#include "core/object_record.h"
#include "tests/support/raised_message.h"
#include "tests/support/temp_root.h"

#include <QFile>

#include <ctime>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

namespace {

// A record whose body the test writes and reads through the hooks below.
class TValueProbe : public TObject
{
    KWA_OBJECT(TValueProbe, TObject)
public:
    TValueProbe() = default;
    // Both hooks are static, so probes share them and they keep their value from one test to the
    // next. Each must be set before a probe record is written or read, because calling an empty
    // std::function throws.
    static inline std::function<void(TObjectWriter &)> WriteBody;
    static inline std::function<void(TObjectReader &)> ReadBody;
};

// Two versions: version 1 holds a number, version 2 a number and a name.
class TVersionProbe : public TObject
{
    KWA_OBJECT(TVersionProbe, TObject)
public:
    // The count rises and falls with each probe's lifetime, so a test compares it before and after
    // a failed read to find an object that was not freed.
    TVersionProbe() { ++Alive; }
    ~TVersionProbe() override { --Alive; }
    qint32 Number = 0;
    QString Name;
    static inline int Alive = 0;
};

// Reads a number and then refuses 13: a reader that raises after taking its
// whole body.
class TRefusingProbe : public TObject
{
    KWA_OBJECT(TRefusingProbe, TObject)
public:
    TRefusingProbe() { ++Alive; }
    // Delegates to the default constructor so that Alive is raised exactly once for either way of
    // building the object; the destructor lowers it once.
    explicit TRefusingProbe(qint32 number)
        : TRefusingProbe()
    {
        Number = number;
    }
    ~TRefusingProbe() override { --Alive; }
    qint32 Number = 0;
    static inline int Alive = 0;
};

// registerProbes leaves this class out, so an attempt to write one must raise EClassNotRegistered.
class TNeverRegistered : public TObject
{
    KWA_OBJECT(TNeverRegistered, TObject)
public:
    TNeverRegistered() = default;
};

// SetUp calls this before each test, but the registries refuse duplicates, so the static flag lets
// the registration run once per process.
void registerProbes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterStreamable(TValueProbe::StaticClass(),
        {[](TObject *, TObjectReader &r) { TValueProbe::ReadBody(r); }},
        {[](const TObject *, TObjectWriter &w) { TValueProbe::WriteBody(w); }});
    // A procedure's place in its list is its version: the first reader and writer handle version
    // 1, the second handle version 2. New versions therefore go at the end, or records already
    // stored would be read by the wrong procedure.
    RegisterStreamable(TVersionProbe::StaticClass(),
        {[](TObject *o, TObjectReader &r) { static_cast<TVersionProbe *>(o)->Number = r.ReadInteger(); },
            [](TObject *o, TObjectReader &r) {
                static_cast<TVersionProbe *>(o)->Number = r.ReadInteger();
                static_cast<TVersionProbe *>(o)->Name = r.ReadString();
            }},
        {[](const TObject *o, TObjectWriter &w) {
             w.WriteInteger(static_cast<const TVersionProbe *>(o)->Number);
         },
            [](const TObject *o, TObjectWriter &w) {
                w.WriteInteger(static_cast<const TVersionProbe *>(o)->Number);
                w.WriteString(static_cast<const TVersionProbe *>(o)->Name);
            }});
    // The number is taken from the stream before the check, so after a refusal the stream stands
    // at the end of this record and the next one can still be read.
    RegisterStreamable(TRefusingProbe::StaticClass(), {[](TObject *o, TObjectReader &r) {
        static_cast<TRefusingProbe *>(o)->Number = r.ReadInteger();
        if (static_cast<TRefusingProbe *>(o)->Number == 13)
            throw Exception("refused");
    }},
        {[](const TObject *o, TObjectWriter &w) {
            w.WriteInteger(static_cast<const TRefusingProbe *>(o)->Number);
        }});
    // Gives CompareEqual a second name. The registry test relies on it both for the refused
    // duplicate and for the lookup from function to name.
    RegisterCompareFunc(QStringLiteral("CompareRefusingProbe"), CompareEqual);
}

class ObjectRecord : public ::testing::Test
{
protected:
    void SetUp() override { registerProbes(); }
};

// Takes ints so that values from 0x80 to 0xFF can be listed directly; each is then cut to one byte
// by the conversion to char.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Builds what precedes a body: the signature, tag 6 with a one-byte name length, the name, then
// the version as two bytes, low byte first. For TVersionProbe at version 2, that is TPF0, 06 0D,
// the 13 letters, 02 00. The name must stay under 256 characters to fit its length byte.
QByteArray header(const QByteArray &name, int version)
{
    return "TPF0" + bytes({6, int(name.size())}) + name + bytes({version & 0xFF, version >> 8});
}

const QByteArray ProbeHeader = header("TValueProbe", 1);

// The body bytes that a writer function produces inside a probe record.
QByteArray bodyOf(const std::function<void(TObjectWriter &)> &write)
{
    // The hook has to be in place before WriteObjectRecord runs, since the registered writer only
    // forwards to it. The header is checked before it is cut off, so a wrong header is not
    // mistaken for a wrong body.
    TValueProbe::WriteBody = write;
    TValueProbe probe;
    TObjectStream stream;
    WriteObjectRecord(stream, &probe);
    EXPECT_TRUE(stream.Bytes().startsWith(ProbeHeader));
    return stream.Bytes().mid(ProbeHeader.size());
}

// Reads a probe record with the given body through a reader function.
void readBody(const QByteArray &body, const std::function<void(TObjectReader &)> &read)
{
    // The object read is dropped, so results leave only through what the reader function captured.
    // The hook stays set after the return and may refer to the caller's locals, so a test that
    // reads probe records directly must install its own first.
    TValueProbe::ReadBody = read;
    TObjectStream stream(ProbeHeader + body);
    ReadObjectRecord(stream);
}

// The signature, tag 6, length 0B and the 11 characters *NilObject* make 4 + 2 + 11 = 17 bytes.
// Unlike other records, this one carries no version after the name.
const QByteArray NilRecord = bytes(
    {0x54, 0x50, 0x46, 0x30, 0x06, 0x0B, 0x2A, 0x4E, 0x69, 0x6C, 0x4F, 0x62, 0x6A, 0x65, 0x63, 0x74, 0x2A});

TEST_F(ObjectRecord, NilRecordIsSeventeenBytes)
{
    TObjectStream out;
    WriteObjectRecord(out, nullptr);
    EXPECT_EQ(out.Bytes(), NilRecord);

    // The extra text would expose a reader that goes on to look for a version after the nil name:
    // the position must stop at 17.
    TObjectStream in(NilRecord + "next");
    EXPECT_EQ(ReadObjectRecord(in), nullptr);
    EXPECT_EQ(in.Device().pos(), 17);
    EXPECT_EQ(CloneObject(static_cast<const TObject *>(nullptr)), nullptr);
}

TEST_F(ObjectRecord, TaggedIntegersUseTheShortestForm)
{
    // The values sit on both sides of each size limit. 127 still fits the one-byte form with tag
    // 2, 128 needs two bytes with tag 3, and 40000 is above 32767 and needs four with tag 4. Bytes
    // run from low to high: 40000 is 0x9C40, stored as 40 9C 00 00. The lowest value is spelled as
    // a subtraction because 2147483648 does not fit an int.
    const std::pair<qint32, QByteArray> cases[] = {
        {0, bytes({0x02, 0x00})},
        {127, bytes({0x02, 0x7F})},
        {-128, bytes({0x02, 0x80})},
        {128, bytes({0x03, 0x80, 0x00})},
        {-129, bytes({0x03, 0x7F, 0xFF})},
        {-32768, bytes({0x03, 0x00, 0x80})},
        {40000, bytes({0x04, 0x40, 0x9C, 0x00, 0x00})},
        {-2147483647 - 1, bytes({0x04, 0x00, 0x00, 0x00, 0x80})},
    };
    for (const auto &[value, encoded] : cases) {
        SCOPED_TRACE(value);
        // The value is copied into v because C++17 does not let a lambda capture a structured
        // binding directly. Comparing hex text makes a mismatch readable.
        EXPECT_EQ(
            bodyOf([v = value](TObjectWriter &w) { w.WriteInteger(v); }).toHex(' '), encoded.toHex(' '));
        qint32 back = 0;
        readBody(encoded, [&](TObjectReader &r) { back = r.ReadInteger(); });
        EXPECT_EQ(back, value);
    }
    // Every form is accepted whatever the value.
    for (const QByteArray &form :
        {bytes({0x02, 0x05}), bytes({0x03, 0x05, 0x00}), bytes({0x04, 0x05, 0, 0, 0})}) {
        qint32 back = 0;
        readBody(form, [&](TObjectReader &r) { back = r.ReadInteger(); });
        EXPECT_EQ(back, 5) << form.toHex(' ').constData();
    }
}

TEST_F(ObjectRecord, TaggedStringsShortAndLong)
{
    // 255 is the largest length one byte can hold, so this text gets tag 06 and length FF. One
    // character more switches to tag 0C with a four-byte length, where 256 is 00 01 00 00.
    const QString short255(255, QLatin1Char('x'));
    const QString long256 = QString(255, QLatin1Char('y')) + QChar(0xE9);
    const QByteArray a = bodyOf([&](TObjectWriter &w) { w.WriteString(short255); });
    EXPECT_EQ(a.left(2), bytes({0x06, 0xFF}));
    EXPECT_EQ(a.size(), 257);
    const QByteArray b = bodyOf([&](TObjectWriter &w) { w.WriteString(long256); });
    EXPECT_EQ(b.left(5), bytes({0x0C, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(b.right(1), bytes({0xE9})) << "single-byte characters";

    QString s1, s2;
    // Both texts are read from one body, so the second succeeds only if the first read stops
    // exactly at the end of its own characters.
    readBody(a + b, [&](TObjectReader &r) {
        s1 = r.ReadString();
        s2 = r.ReadString();
    });
    EXPECT_EQ(s1, short255);
    EXPECT_EQ(s2, long256);
    // A short text in the long form reads the same.
    readBody(bytes({0x0C, 3, 0, 0, 0}) + "abc", [&](TObjectReader &r) { s1 = r.ReadString(); });
    EXPECT_EQ(s1, "abc");
}

TEST_F(ObjectRecord, BooleansFloatsAndLists)
{
    // In order, the bytes are true, false, list begin and list end, one tag each, then tag 05 with
    // a ten-byte extended float. For 1.0 that is the significand 0x8000000000000000 followed by
    // the exponent word 0x3FFF, both low byte first.
    EXPECT_EQ(bodyOf([](TObjectWriter &w) {
        w.WriteBoolean(true);
        w.WriteBoolean(false);
        w.WriteListBegin();
        w.WriteListEnd();
        w.WriteFloat(1.0);
    }),
        bytes({0x09, 0x08, 0x01, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));

    bool t = false, f = true, other = true, endOfList = false;
    double fromInt = 0, fromExt = 0;
    TDateTime when;
    // The third hand-written byte is an integer tag with no value after it. ReadBoolean must take
    // that single byte, or the list begin that follows would be lost.
    const QByteArray body = bytes({0x09, 0x08, 0x02}) + bodyOf([](TObjectWriter &w) {
        w.WriteListBegin();
        w.WriteListEnd();
        w.WriteInteger(-300);
        w.WriteFloat(-2.5);
        w.WriteDateTime(QDateTime(QDate(2024, 3, 15), QTime(12, 0)));
    });
    readBody(body, [&](TObjectReader &r) {
        t = r.ReadBoolean();
        f = r.ReadBoolean();
        other = r.ReadBoolean(); // any other tag is consumed as false
        r.ReadListBegin();
        // NextValue and EndOfList only look at the coming tag; ReadListEnd still has to consume it
        // before the number can be read.
        EXPECT_EQ(r.NextValue(), vtListEnd);
        endOfList = r.EndOfList();
        r.ReadListEnd();
        // This number was written as an integer: ReadFloat accepts integer tags as well as the
        // extended form.
        fromInt = r.ReadFloat();
        fromExt = r.ReadFloat();
        when = r.ReadDateTime();
    });
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_FALSE(other);
    EXPECT_TRUE(endOfList);
    EXPECT_EQ(fromInt, -300.0);
    EXPECT_EQ(fromExt, -2.5);
    EXPECT_EQ(when, QDateTime(QDate(2024, 3, 15), QTime(12, 0)));

    // A 64-bit value beyond double precision survives as an extended float.
    const int64_t wide = (int64_t(1) << 62) + 3;
    // Near 2 to the power 62, neighbouring doubles lie 1024 apart, so the added 3 would vanish on
    // a detour through double. The 64-bit significand of an extended float holds it exactly.
    TExtended back;
    readBody(bodyOf([&](TObjectWriter &w) { w.WriteExtended(Int64ToExtended(wide)); }),
        [&](TObjectReader &r) { back = r.ReadExtended(); });
    EXPECT_EQ(ExtendedToInt64(back), wide);
}

TEST_F(ObjectRecord, TextIsCodePage1252BothWays)
{
    // The euro sign and the typographic quotes are bytes 80, 93 and 94.
    const QString text = QStringLiteral("\u20AC5 \u201Cq\u201D");
    // The length byte counts code page bytes: the text has six characters and gives six bytes,
    // although the euro sign and the quotes would take three each in UTF-8.
    EXPECT_EQ(bodyOf([&](TObjectWriter &w) { w.WriteString(text); }),
        bytes({0x06, 0x06, 0x80, 0x35, 0x20, 0x93, 0x71, 0x94}));
    QString read;
    readBody(bytes({0x06, 0x06, 0x80, 0x35, 0x20, 0x93, 0x71, 0x94}),
        [&](TObjectReader &r) { read = r.ReadString(); });
    EXPECT_EQ(read, text);

    // Every byte reads as one character and writes back as itself, the five
    // bytes without a letter of their own included.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(ToCp1252(FromCp1252(all)), all);
    // 0x81 has no letter in the code page and maps to the control character with the same number,
    // which is what lets it be written back unchanged.
    EXPECT_EQ(FromCp1252(bytes({0x80, 0x81, 0x8A, 0x9F, 0xE9})), QStringLiteral("\u20AC\u0081\u0160\u0178\u00E9"));
    // What the code page cannot hold becomes "?", a surrogate pair once.
    EXPECT_EQ(ToCp1252(QStringLiteral("a\u4E2D\u0080") + QString::fromUcs4(U"\U0001F600") + u'z'), "a???z");
}

TEST_F(ObjectRecord, DateTimesKeepTheirStoredBytes)
{
    // Days finer than a millisecond, a negative zero and a local time that
    // falls in a daylight-saving gap (31 March 2024, 02:30 in Berlin) are read
    // and written back byte for byte, whatever the machine's zone.
    const QByteArray zone = qgetenv("TZ");
    // The zone is process-wide, so the old value is kept and put back after the loop. tzset makes
    // the C library take up each change.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // The first value lies 1e-9 day, about 0.09 milliseconds, past noon, which a time rounded to
    // whole milliseconds would lose.
    for (double days : {45366.5 + 1e-9, -0.0, 45382.0 + 2.5 / 24.0, -1.25, 0.0}) {
        SCOPED_TRACE(days);
        const QByteArray stored = bodyOf([&](TObjectWriter &w) { w.WriteFloat(days); });
        TDateTime when;
        readBody(stored, [&](TObjectReader &r) { when = r.ReadDateTime(); });
        // Stored bytes are compared instead of numbers because -0.0 equals 0.0 and a lost sign
        // would go unnoticed.
        EXPECT_EQ(bodyOf([&](TObjectWriter &w) { w.WriteDateTime(when); }), stored);
    }
    // A null result means the variable was not set at all, so it is removed again instead of being
    // left empty.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();

    // A value outside the years 1 to 9999 is a clean read error.
    for (double days : {1e300, -1e300, 2958466.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(days);
        // WriteFloat accepts these numbers, so the refusal has to come from ReadDateTime. 2958466
        // is the first day after 31 December 9999, just beyond the range.
        const QByteArray stored = bodyOf([&](TObjectWriter &w) { w.WriteFloat(days); });
        EXPECT_EQ(messageOf<EReadError>([&] { readBody(stored, [](TObjectReader &r) { r.ReadDateTime(); }); }),
            "Invalid property value");
    }
}

TEST_F(ObjectRecord, DeeplyNestedRecordIsAFormatError)
{
    // 50,000 nested records (1.2 MB) of a class that reads one nested record:
    // a clean error instead of a stack overflow; the stream can be used again.
    TValueProbe::ReadBody = [](TObjectReader &r) { r.ReadObject(); };
    QByteArray deep;
    for (int i = 0; i < 50000; ++i)
        deep += ProbeHeader;
    deep += NilRecord;
    TObjectStream stream(deep);
    EXPECT_EQ(messageOf<EReadError>([&] { ReadObjectRecord(stream); }), "Invalid stream format");
    // The depth must be back at zero after the exception has passed through all open levels, or
    // later records on this stream would start with part of the allowance used up.
    EXPECT_EQ(stream.Depth(), 0);

    // A modest depth reads.
    QByteArray shallow;
    for (int i = 0; i < 100; ++i)
        shallow += ProbeHeader;
    shallow += NilRecord;
    TObjectStream ok(shallow);
    EXPECT_NO_THROW(ReadObjectRecord(ok));
}

TEST_F(ObjectRecord, DamagedRecordsRaiseReadErrors)
{
    const int alive = TVersionProbe::Alive;
    // The returned function holds its own copy of the record, so it does not depend on the
    // argument's lifetime.
    auto readAll = [](const QByteArray &record) {
        return [record] {
            TObjectStream stream(record);
            ReadObjectRecord(stream);
        };
    };
    // Only the fourth signature byte differs here. Wrong bytes are a format error, while input
    // that ends too early, as in the next two cases, is a read error. Ten bytes break off after
    // four of the eleven name characters.
    EXPECT_EQ(messageOf<EReadError>(readAll("TPF1" + NilRecord.mid(4))), "Invalid stream format");
    EXPECT_EQ(messageOf<EReadError>(readAll("TP")), "Stream read error");
    EXPECT_EQ(messageOf<EReadError>(readAll(NilRecord.left(10))), "Stream read error");
    EXPECT_EQ(messageOf<EClassNotRegistered>(readAll(header("TNoSuchClass", 1))), "Class not registered");
    // Version 1 expects an integer but finds a string tag. In the next case the tag promises four
    // bytes and only one follows.
    EXPECT_EQ(messageOf<EReadError>(readAll(header("TVersionProbe", 1) + bytes({0x06, 0x01, 'x'}))),
        "Invalid property value");
    EXPECT_EQ(messageOf<EReadError>(readAll(header("TVersionProbe", 1) + bytes({0x04, 0x01}))),
        "Stream read error");
    // A damaged length does not make the reader reserve the memory it names.
    EXPECT_EQ(
        messageOf<EReadError>(readAll(header("TMemoryStream", 1) + bytes({0x04, 0xFF, 0xFF, 0xFF, 0x7F}))),
        "Stream read error");
    // 02 FF is the integer -1, so a negative length is refused as a value. The length above,
    // 2147483647, is a possible value and fails only because the data runs out.
    EXPECT_EQ(messageOf<EReadError>(readAll(header("TMemoryStream", 1) + bytes({0x02, 0xFF}))),
        "Invalid property value");
    // The bytes 00 00 01 00 are 65536, one more than the limit.
    EXPECT_EQ(
        messageOf<EReadError>(readAll(header("TIntegerBucket", 1) + bytes({0x04, 0x00, 0x00, 0x01, 0x00}))),
        "Invalid property value")
        << "a bucket holds at most 65535 bytes";
    EXPECT_EQ(TVersionProbe::Alive, alive) << "partly read objects are freed";
}

TEST_F(ObjectRecord, VersionsPickTheirProcedures)
{
    TVersionProbe probe;
    probe.Number = 7;
    probe.Name = "seven";
    TObjectStream out;
    WriteObjectRecord(out, &probe);
    // Writing uses the newest version, so the header says 2 and the body holds both fields: 02 07
    // for the number, then 06 05 and the five letters.
    EXPECT_EQ(out.Bytes(), header("TVersionProbe", 2) + bytes({0x02, 0x07, 0x06, 0x05}) + "seven");

    // An older record is read by the first reader.
    TObjectStream old(header("TVersionProbe", 1) + bytes({0x02, 0x09}));
    auto v1 = ReadObjectRecord(old);
    ASSERT_TRUE(v1);
    EXPECT_EQ(static_cast<TVersionProbe *>(v1.get())->Number, 9);
    v1.reset();

    const int alive = TVersionProbe::Alive;
    // Versions count from 1 and two are registered, so 0 and 3 are the nearest numbers outside the
    // range on either side.
    for (int version : {0, 3}) {
        TObjectStream in(header("TVersionProbe", version) + bytes({0x02, 0x09}));
        try {
            ReadObjectRecord(in);
            ADD_FAILURE() << "version " << version << " read";
        } catch (const EClassVersionNotRegistered &e) {
            EXPECT_EQ(e.message(), "Class version not registered");
        }
        EXPECT_EQ(TVersionProbe::Alive, alive) << "the blank instance is freed";
        EXPECT_EQ(in.Depth(), 0);
    }
}

TEST_F(ObjectRecord, WritingUnregisteredClassWritesNothing)
{
    TNeverRegistered stranger;
    TObjectStream out;
    EXPECT_EQ(
        messageOf<EClassNotRegistered>([&] { WriteObjectRecord(out, &stranger); }), "Class not registered");
    // The class must be looked up before the first byte goes out; otherwise the signature or part
    // of a header would remain and spoil the nil record written next.
    EXPECT_TRUE(out.Bytes().isEmpty());
    EXPECT_EQ(out.Depth(), 0);
    WriteObjectRecord(out, nullptr);
    EXPECT_EQ(out.Bytes(), NilRecord);
}

TEST_F(ObjectRecord, RaisingReaderLeavesNothingBuilt)
{
    // Top level: the record after the refused one still reads.
    TRefusingProbe refused(13), accepted(14);
    TObjectStream out;
    WriteObjectRecord(out, &refused);
    // Marks where the second record begins. The position after the refusal must equal it, since
    // the reader took its whole body before raising.
    const qint64 second = out.Device().pos();
    WriteObjectRecord(out, &accepted);
    out.Rewind();
    const int alive = TRefusingProbe::Alive;
    EXPECT_EQ(messageOf<Exception>([&] { ReadObjectRecord(out); }), "refused");
    EXPECT_EQ(TRefusingProbe::Alive, alive);
    EXPECT_EQ(out.Depth(), 0);
    EXPECT_EQ(out.Device().pos(), second);
    auto next = ReadObjectRecord(out);
    ASSERT_TRUE(next);
    EXPECT_EQ(static_cast<TRefusingProbe *>(next.get())->Number, 14);
    next.reset();

    // Nested: the items already read into the list are freed with it.
    TUnorderedList list(TRefusingProbe::StaticClass(), CompareEqual);
    // The items 1 and 2 are built before 13 raises, and 4 is not reached, so the count returns to
    // its old value only if the partly filled list frees its items.
    for (int n : {1, 2, 13, 4})
        list.Add(new TRefusingProbe(n));
    TObjectStream nested;
    WriteObjectRecord(nested, &list);
    WriteObjectRecord(nested, nullptr);
    nested.Rewind();
    const int withList = TRefusingProbe::Alive;
    EXPECT_THROW(ReadObjectRecord(nested), Exception);
    EXPECT_EQ(TRefusingProbe::Alive, withList);
    EXPECT_EQ(nested.Depth(), 0);
}

TEST_F(ObjectRecord, ConsecutiveRecordsOnAFileAcrossBufferBoundaries)
{
    TempRoot root;
    const QString path = root.file("records.bin");
    TMemoryStream big;
    big.Memory = QByteArray(10000, 'm');
    // A distinct last byte reveals a block that comes back shifted or cut short, which a run of
    // equal bytes could hide.
    big.Memory[9999] = 'z';
    TBitmap picture;
    picture.Data = "picture data";
    TUnorderedList list(TStringCombo::StaticClass(), CompareStringComboNoCase);
    for (int i = 0; i < 300; ++i)
        list.Add(new TStringCombo(QStringLiteral("item %1").arg(i)));

    // Holds the stream position after each record. The reading half must stop at the same places,
    // even if the device reads ahead in larger blocks.
    std::vector<qint64> ends;
    {
        // The stream takes ownership of the file, so leaving this block closes it and flushes the
        // data before the same path is opened for reading.
        auto file = std::make_unique<QFile>(path);
        ASSERT_TRUE(file->open(QIODevice::WriteOnly));
        TObjectStream out(std::move(file));
        for (const TObject *o :
            std::initializer_list<const TObject *> {&big, nullptr, &picture, &list, &big}) {
            WriteObjectRecord(out, o);
            ends.push_back(out.Device().pos());
        }
    }
    auto file = std::make_unique<QFile>(path);
    ASSERT_TRUE(file->open(QIODevice::ReadOnly));
    TObjectStream in(std::move(file));
    auto first = ReadObjectRecord(in);
    EXPECT_EQ(in.Device().pos(), ends[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<TMemoryStream *>(first.get())->Memory, big.Memory);
    EXPECT_EQ(ReadObjectRecord(in), nullptr);
    EXPECT_EQ(in.Device().pos(), ends[1]);
    auto pic = ReadObjectRecord(in);
    EXPECT_EQ(in.Device().pos(), ends[2]);
    ASSERT_TRUE(pic && pic->Is<TBitmap>());
    EXPECT_EQ(static_cast<TBitmap *>(pic.get())->Data, "picture data");
    auto items = ReadObjectRecord(in);
    EXPECT_EQ(in.Device().pos(), ends[3]);
    ASSERT_TRUE(items);
    auto *copy = static_cast<TUnorderedList *>(items.get());
    ASSERT_EQ(copy->Count(), 300);
    // GotoIndex counts from 1 while the texts were numbered from 0, so index 300 is the last item,
    // "item 299".
    EXPECT_EQ(static_cast<TStringCombo *>(copy->GotoIndex(300))->Text(), "item 299");
    auto last = ReadObjectRecord(in);
    EXPECT_EQ(in.Device().pos(), ends[4]);
    EXPECT_TRUE(in.Device().atEnd());
}

TEST_F(ObjectRecord, RegistriesRefuseDuplicatesAndKeepTheFirst)
{
    // The refused call passes empty procedure lists. Had they replaced the first registration, the
    // clone below would have nothing to work with.
    EXPECT_EQ(messageOf<EDuplicateRegisteredClass>(
                  [] { RegisterStreamable(TVersionProbe::StaticClass(), {}, {}); }),
        "Duplicate registered class");
    TVersionProbe probe;
    EXPECT_NO_THROW(CloneObject(&probe)) << "the first registration stays";
    // The address is compared to show that the lookup returns the class object itself. The next
    // line shows that names are case-sensitive.
    EXPECT_EQ(&StreamableClassByName("TVersionProbe"), &TVersionProbe::StaticClass());
    EXPECT_THROW(StreamableClassByName("tversionprobe"), EClassNotRegistered);

    EXPECT_EQ(
        messageOf<EDuplicateCompareFunc>([] { RegisterCompareFunc("CompareRefusingProbe", CompareLess); }),
        "Duplicate compare function");
    EXPECT_EQ(CompareFuncByName("CompareRefusingProbe"), &CompareEqual);
    // A function registered under two names answers with the first one.
    EXPECT_EQ(CompareFuncName(CompareEqual), "CompareEqual");
    EXPECT_EQ(messageOf<ECompareFuncNotRegistered>([] { CompareFuncByName("CompareNothing"); }),
        "Compare function not registered");
}

TEST_F(ObjectRecord, CloneIsADeepCopy)
{
    TUnorderedList list(TStringCombo::StaticClass(), CompareStringCombo);
    // The inner combo is owned by the outer one, so the copy has to go two levels below the list.
    list.Add(new TStringCombo("outer", std::make_unique<TStringCombo>("inner")));
    std::unique_ptr<TUnorderedList> copy = CloneObject(&list);
    ASSERT_TRUE(copy);
    // First selects the item that Current then returns, so it is called on each list before their
    // items are compared.
    copy->First();
    auto *combo = static_cast<TStringCombo *>(copy->Current());
    list.First();
    EXPECT_NE(combo, list.Current());
    EXPECT_EQ(combo->Text(), "outer");
    ASSERT_TRUE(combo->Object() && combo->Object()->Is<TStringCombo>());
    // The inner object must be a separate instance too: with a shared pointer value, two owners
    // would each delete the same object.
    EXPECT_NE(combo->Object(), static_cast<TStringCombo *>(list.Current())->Object());
    EXPECT_EQ(static_cast<TStringCombo *>(combo->Object())->Text(), "inner");
}

} // namespace
