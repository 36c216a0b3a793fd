#include "programming/field_rules.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming/kwa3000_keyboard.h"
#include "programming/kwa3000_plu.h"
#include "programming/kwa3000_prices.h"
#include "programming/kwa3000_tax_table.h"
#include "programming/prg_table_layout.h"
#include "programming/secret_fields.h"
#include "programming_ui/program_windows.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QDate>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

// What the register itself sends goes back as it came. Every program table
// of every firmware that the register sends gets records filled with bytes
// at its fields' extremes and ordinary values (every byte 00, 99 and FF,
// the nibbles A to F, the codec's full digits with either sign, a fourth
// decimal where the codec holds one, values just past the windows' own
// maxima); each record is decoded into its row as a receive does. Then,
// nothing typed: the rules an untouched OK judges the record by, the
// window's Export and Import (into the same table, and into an emptied one),
// and the send's checks and encoding: every row stays as received, nothing
// is refused and each record goes out as the bytes that came in.
//
// The tables whose records their own classes code (the look-ups, the
// keyboard, the price schedules, the time ranges, the tax tables' break
// lists, the memory allocation) are filled the same way in the fields those
// classes read: a look-up in each of its kinds, the ends of the look-up and
// item codes in their keys, a break list as the register lays one out.
//
// The codec itself cannot give back what a number of its kind cannot be
// (a BCD field holds the digits 0 to 9 and a sign; a time of day is HHMM):
// such bytes are named here, and each is either refused where it comes in
// or given back changed only in what no number keeps.

namespace register_values {
namespace {

using kwa::prg::Codec;
using kwa::prg::RecordField;

// The fills, each a run of bytes repeated over a field.
struct Fill
{
    const char *name;
    QByteArray run;
    // For a signed BCD field: the sign nibble of its last byte (-1: as the
    // run has it).
    int sign = -1;
};

QByteArray H(const char *hex)
{
    return QByteArray::fromHex(hex);
}

const QList<Fill> &Fills()
{
    static const QList<Fill> fills = {
        {"00", H("00")},
        {"99", H("99")},
        {"FF", H("ff")},
        {"nibbles A-F", H("abcdef")},
        {"full digits", H("1234567890"), 0xC},
        {"negative full digits", H("9876543210"), 0xD},
        // Just past an editor's most (1000.00 over 999.99; 100000.0000
        // over 9999.9999) and a last nibble A.
        {"00 01 00 00 00", H("0001000000")},
        {"10 00 00 00 00", H("1000000000")},
        {"00 00 99 99 A0", H("00009999a0")},
    };
    return fills;
}

QByteArray Bytes(const Fill &fill, int width, bool isSigned)
{
    QByteArray bytes;
    while (bytes.size() < width)
        bytes += fill.run;
    bytes.truncate(width);
    if (isSigned && fill.sign >= 0 && width > 0)
        bytes[width - 1] = char((uint8_t(bytes[width - 1]) & 0xF0) | fill.sign);
    return bytes;
}

bool IsNumber(Codec codec)
{
    return codec == Codec::BcdU || codec == Codec::BcdS || codec == Codec::Byte || codec == Codec::Bit
        || codec == Codec::Time || codec == Codec::TimeOrOff;
}

// Why the codec cannot give back these bytes of a field, or nothing when it
// can: a BCD digit place holding A to F (apart from the two bytes FF FF,
// which stand for 65535), a sign nibble other than C (+) and D (-), a
// negative zero, a time that is no HHMM.
QString NoNumber(const RecordField &f, const QByteArray &bytes)
{
    const auto nibble = [&](int i) { return (uint8_t(bytes[i / 2]) >> (i % 2 ? 0 : 4)) & 0x0F; };
    const bool isSigned = f.codec == Codec::BcdS;
    const int digits = 2 * f.width - (isSigned ? 1 : 0);
    switch (f.codec) {
    case Codec::BcdU:
    case Codec::BcdS: {
        if (f.width == 2 && bytes == H("ffff"))
            return {};
        for (int i = 0; i < digits; ++i)
            if (nibble(i) > 9)
                return QStringLiteral("a BCD digit above 9");
        if (!isSigned)
            return {};
        const int sign = nibble(digits);
        if (sign != 0xC && sign != 0xD)
            return QStringLiteral("a sign nibble other than C and D");
        bool zero = true;
        for (int i = 0; i < digits; ++i)
            zero = zero && nibble(i) == 0;
        return sign == 0xD && zero ? QStringLiteral("a negative zero") : QString();
    }
    case Codec::Time:
    case Codec::TimeOrOff: {
        if (f.codec == Codec::TimeOrOff && bytes == H("9999"))
            return {};
        for (int i = 0; i < 2 * f.width; ++i)
            if (nibble(i) > 9)
                return QStringLiteral("a time digit above 9");
        const int hhmm = nibble(0) * 1000 + nibble(1) * 100 + nibble(2) * 10 + nibble(3);
        return hhmm / 100 > 23 || hhmm % 100 > 59 ? QStringLiteral("no time of day") : QString();
    }
    default:
        return {};
    }
}

// Limits no value the register sends goes beyond: the tests put values
// within them (a shop's registers are numbered 1 to 24).
bool KeptByTheRegister(const QString &field)
{
    return field.compare(QLatin1String("Reg Num"), Qt::CaseInsensitive) == 0;
}

// The bytes of a record the fill writes over: every number field of a laid
// out record (a bit field its own bit); a function key's type (its own
// pattern), option byte and parameter bytes.
struct Span
{
    QString field;
    int offset;
    int width;
    int bit = -1;
    std::optional<RecordField> layout = std::nullopt;
    // A BCD date YYMMDD (its bytes come from DateFills).
    bool date = false;
    // Written by the record's own structure (a tax table's break list), not
    // by the fill.
    bool listed = false;
    // Takes the fill this many places on (the periods of a single row take
    // the fills in turn).
    int spread = 0;
};

// The dates of a date field, one for each fill: the empty date, the
// disabled mark, the ends of the years the register keeps, a leap day and
// bytes that are no date.
const QList<QByteArray> &DateFills()
{
    static const QList<QByteArray> dates = {H("000000"), H("999999"), H("ffffff"), H("abcdef"), H("891231"),
        H("900101"), H("000229"), H("241301"), H("000099")};
    return dates;
}

// Why these bytes of a date field are no date the codec gives back, or
// nothing: the empty date (zeros), the disabled mark 999999 and YYMMDD.
QString NoDate(const QByteArray &bytes)
{
    if (bytes == H("000000") || bytes == H("999999"))
        return {};
    for (const char c : bytes.toHex())
        if (!std::isdigit(uint8_t(c)))
            return QStringLiteral("a date digit above 9");
    const int v = bytes.toHex().toInt();
    const int yy = v / 10000;
    return QDate(yy < 90 ? 2000 + yy : 1900 + yy, v / 100 % 100, v % 100).isValid() ? QString()
                                                                                    : QStringLiteral("no date");
}

// A tax table's break list as the register lays one out (2-byte positions
// from record byte 18): the non-repeating breaks, the separator FF FF, the
// repeating breaks, the terminator FF FF, then zeros. The breaks stay within
// what the register keeps (-999 to 99).
struct BreakList
{
    const char *name;
    QByteArray positions;
};

const QList<BreakList> &BreakLists()
{
    static const QList<BreakList> lists = [] {
        QByteArray most;
        for (int i = 0; i < 35; ++i)
            most += H("012c");
        most += H("ffff");
        for (int i = 0; i < 35; ++i)
            most += H("034d");
        most += H("ffff");
        return QList<BreakList> {
            {"empty", H("ffffffff")},
            {"one break, none repeating", H("099cffffffff")},
            {"one break, one repeating", H("001cffff001dffff")},
            {"the ends", H("999d099c000cffff050c999dffff")},
            {"two breaks, none repeating", H("001c002cffffffff")},
            {"a last break of 0, none repeating", H("010c000cffffffff")},
            {"70 breaks", most},
        };
    }();
    return lists;
}

constexpr int BreaksAt = 18;

class RegisterValuesTest : public ProgramWindowTest
{
protected:
    // A table that starts empty gets three rows numbered 1 to 3 in its keys;
    // a register number the register sends.
    static void GiveRows(tEcrPrg &prg)
    {
        kwa::db::Table *t = nullptr;
        prg.OpenTable(t);
        GiveThreeRows(*t);
        for (bool more = t->first(); more; more = t->next()) {
            kwa::db::Field reg = t->findField(QStringLiteral("Reg Num"));
            if (reg.isValid() && reg.asFloat() == 0) {
                t->edit();
                reg.setAsFloat(1);
                t->post();
            }
        }
        // The ends of the codes a look-up and an item take: the look-ups
        // 0 to 999, the items up to the first look-up's code.
        const bool lookups = dynamic_cast<kwa::prg::tEcrPrgKwa3000Lkup *>(&prg) != nullptr;
        const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(&prg);
        const bool items = layout && layout->tableName == QLatin1String("EcrPrgKwa3000Plu");
        if ((lookups || items) && t->last()) {
            t->edit();
            t->fieldByName(QStringLiteral("PluCode")).setAsInteger(lookups ? 999 : 998999);
            t->post();
            if (lookups && t->first()) {
                t->edit();
                t->fieldByName(QStringLiteral("PluCode")).setAsInteger(0);
                t->post();
            }
        }
        t->close();
    }

    // `keyType`: a function key's type (its parameters follow its
    // descriptor when it has one).
    static QList<Span> Spans(const kwa::prg::TableLayout &layout, std::optional<int> keyType)
    {
        QList<Span> spans;
        for (const RecordField &f : layout.record)
            if (IsNumber(f.codec) && !KeptByTheRegister(QLatin1String(f.field)))
                spans.append({QLatin1String(f.field), f.offset, f.width, f.codec == Codec::Bit ? f.bit : -1, f});
        if (keyType) {
            spans.append({QStringLiteral("Flag1"), 2, 1});
            if (kwa::prg::IsDescriptorKeyType(*keyType))
                spans.append({QStringLiteral("Params"), 15, kwa::prg::FunctionKeyDescriptorParamBytes});
            else
                spans.append({QStringLiteral("Params"), 3, kwa::prg::FunctionKeyParamBytes});
        }
        return spans;
    }

    // The fields of the current row that its class codes itself, where the
    // register sends them.
    static QList<Span> OwnSpans(tEcrPrg &prg, kwa::db::Table &t)
    {
        using kwa::prg::tEcrPrgKwa3000Kbrd;
        using kwa::prg::tEcrPrgKwa3000Lkup;
        using kwa::prg::tEcrPrgKwa3000PriceSchedule;
        using kwa::prg::tEcrPrgKwa3000TaxTable;
        using kwa::prg::tEcrPrgKwa3000TimeRange;
        const auto field = [](const QString &name, int offset, int width, Codec codec) {
            return Span {name, offset, width, -1, RecordField {nullptr, offset, width, codec}};
        };
        QList<Span> spans;
        if (dynamic_cast<tEcrPrgKwa3000Lkup *>(&prg)) {
            // A function's code after the byte FF, an item's in three bytes,
            // a menu's in the first two bytes of the first slot.
            const int type = t.fieldByName(QStringLiteral("Lookup Type")).asInteger();
            spans.append({QStringLiteral("Manager Control"), 16, 1, 0, RecordField {nullptr, 16, 1, Codec::Bit, 0}});
            for (int slot = 1; slot <= (type == 2 ? 1 : 7); ++slot) {
                const QString name = QStringLiteral("Function/Menu Code%1").arg(slot);
                const int at = 18 + 3 * (slot - 1);
                spans.append(type == 0 ? field(name, at + 1, 2, Codec::BcdU)
                                       : field(name, at, type == 1 ? 3 : 2, Codec::BcdU));
            }
        } else if (dynamic_cast<tEcrPrgKwa3000Kbrd *>(&prg)) {
            // A function key's code after the byte FF, an item's in three bytes.
            const bool function = t.fieldByName(QStringLiteral("Function")).asBool();
            spans.append(function ? field(QStringLiteral("Value"), 1, 2, Codec::BcdU)
                                  : field(QStringLiteral("Value"), 0, 3, Codec::BcdU));
        } else if (dynamic_cast<tEcrPrgKwa3000PriceSchedule *>(&prg)) {
            for (int at : {0, 3}) {
                Span date = field(at == 0 ? QStringLiteral("Start") : QStringLiteral("Stop"), at, 3, Codec::BcdU);
                date.date = true;
                spans.append(date);
            }
            // 99 99 switches the times off (ScheduleReading).
            spans.append(field(QStringLiteral("Start Time"), 7, 2, Codec::TimeOrOff));
            spans.append(field(QStringLiteral("Stop Time"), 9, 2, Codec::TimeOrOff));
        } else if (dynamic_cast<tEcrPrgKwa3000TimeRange *>(&prg)) {
            for (int k = 1; 4 * k <= prg.PrgRecSize(); ++k) {
                const QString number = QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0'));
                for (const bool end : {false, true}) {
                    Span time = field((end ? QStringLiteral("End Time ") : QStringLiteral("Start Time ")) + number,
                        4 * (k - 1) + (end ? 2 : 0), 2, Codec::Time);
                    time.spread = k - 1;
                    spans.append(time);
                }
            }
        } else if (auto *memory = dynamic_cast<tEcrPrgKwa3000MemAlloc *>(&prg)) {
            // The counts and flags of the class's own layout.
            const TMemAllocLayout kind = memory->OwnLayout();
            const bool twoByteCoupon = kind == TMemAllocLayout::TwoByteCoupon || kind == TMemAllocLayout::TwoByteCouponTail;
            const int shift = twoByteCoupon ? 1 : 0;
            const auto count = [&](const char *name, int offset, int width, bool shifted = true) {
                spans.append(field(QLatin1String(name), offset + (shifted ? shift : 0), width, Codec::BcdU));
            };
            const auto flag = [&](const char *name, int offset) {
                spans.append({QLatin1String(name), offset, 1, 0, RecordField {nullptr, offset, 1, Codec::Bit, 0}});
            };
            count("PLU", 5, 2, false);
            count("Price Schedule", 7, 2, false);
            count("Condiment Table", 9, 2, false);
            count("Condiment Chain", 11, 2, false);
            count("Coupon", 13, twoByteCoupon ? 2 : 1, false);
            count("Employee", 14, 2);
            count("Cashier", 16, 2);
            count("Shift in Day", 18, 1);
            count("Time Period", 19, 1);
            count("Prod Mix Group", 20, 1);
            flag("Product Projections", 21 + shift);
            count("Item Trans", 22, 1);
            count("Order Track", 23, 2);
            count("Electronic Journal", 25, 2);
            count("Inventory Recipe", 27, 2);
            count("Inventory Items", 29, 2);
            if (kind == TMemAllocLayout::FourX) {
                flag("Logo", 31);
                count("KPG Desc", 32, 1);
                count("Two Byte Codes", 33, 2);
                spans.append(field(QStringLiteral("KP Language"), 35, 1, Codec::Byte));
                spans.append(field(QStringLiteral("RCPT Language"), 36, 1, Codec::Byte));
            } else {
                count("Credit Tracking", 31, 2);
                count("Discount Catagory", 33, 2);
                if (kind == TMemAllocLayout::TwoByteCouponTail) {
                    flag("Protected Pre-Poll", 35 + shift);
                    flag("Logo", 36 + shift);
                    count("Spec Itm Stock", 37, 2);
                }
            }
        } else if (dynamic_cast<tEcrPrgKwa3000TaxTable *>(&prg)) {
            for (int p = 1; p <= tEcrPrgKwa3000TaxTable::Positions; ++p) {
                Span position = field(QStringLiteral("break position %1").arg(p), BreaksAt + 2 * (p - 1), 2, Codec::BcdS);
                position.listed = true;
                spans.append(position);
            }
        }
        return spans;
    }

    // The kinds of record a row of the class takes in turn (a look-up's
    // type); 1 for the others.
    static int Kinds(tEcrPrg &prg) { return dynamic_cast<kwa::prg::tEcrPrgKwa3000Lkup *>(&prg) ? 3 : 1; }

    // A price schedule as the codec reads it: either date 999999 disables
    // the schedule, which goes back as 99 99 99 00 00 00; either time 99 99
    // sets both times to 00:00. Named, and the record put as the codec sends
    // it.
    static void ScheduleReading(QByteArray &record, const QByteArray &base, QSet<QString> &byDesign, const char *fill)
    {
        if (record.mid(0, 3) == H("999999") || record.mid(3, 3) == H("999999")) {
            if (record.mid(0, 6) != H("999999000000"))
                byDesign.insert(QStringLiteral("a disabled schedule's dates (%1)").arg(QLatin1String(fill)));
            record.replace(0, 6, H("999999000000"));
        }
        if (record.mid(7, 2) == H("9999") || record.mid(9, 2) == H("9999")) {
            byDesign.insert(QStringLiteral("a schedule's times switched off (%1)").arg(QLatin1String(fill)));
            record.replace(7, 4, base.mid(7, 4));
        }
    }

    // The record the row sends (the encoder's bytes), or why not.
    static std::optional<QByteArray> Encoded(tEcrPrg &prg, kwa::db::Table &t, int index, QString &why)
    {
        TRecBuffer buffer {};
        int position = 0;
        try {
            prg.EncodeRecord(buffer, t, index, position);
        } catch (const Exception &e) {
            why = e.message();
            return std::nullopt;
        }
        return QByteArray(reinterpret_cast<const char *>(buffer.data()), prg.PrgRecSize());
    }

    // Decodes the record into the current row as a receive does; the row
    // keeps its keys (its place gives a receive's numbers). Empty, or why
    // the decoder refused it (the row then stays as it was).
    static QString Decode(tEcrPrg &prg, kwa::db::Table &t, const QStringList &keys, int index, const QByteArray &record)
    {
        TRecBuffer buffer {};
        std::copy(record.begin(), record.end(), buffer.begin());
        QVariantMap kept;
        for (const QString &key : keys)
            kept.insert(key, t.fieldByName(key).value());
        t.edit();
        try {
            int position = 0;
            prg.BlkNo = 1;
            prg.DecodeRecord(t, buffer, index, position);
            for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
                t.fieldByName(it.key()).setValue(it.value());
            t.post();
        } catch (const Exception &e) {
            t.cancel();
            return e.message();
        }
        return {};
    }

    static void Put(QByteArray &record, const Span &span, const QByteArray &bytes)
    {
        if (span.bit >= 0) {
            const uint8_t mask = uint8_t(1u << span.bit);
            record[span.offset] = char((uint8_t(record[span.offset]) & ~mask) | (uint8_t(bytes[0]) & mask));
            return;
        }
        record.replace(span.offset, span.width, bytes);
    }

    static QByteArray At(const QByteArray &record, const Span &span)
    {
        if (span.bit >= 0)
            return QByteArray(1, char(uint8_t(record[span.offset]) & (1u << span.bit)));
        return record.mid(span.offset, span.width);
    }

    // The window's Export, then its Import; again into the emptied table
    // (not for a table with secrets: its export masks them, and an emptied
    // table has none to keep). The messages said.
    QStringList ExportAndImport(tEcrPrg &prg)
    {
        QStringList told;
        for (const bool emptied : {false, true}) {
            if (emptied && !kwa::prg::SecretFields(TableName(prg)).isEmpty())
                continue;
            prg.OpenTable(table);
            window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
            if (!window)
                return {QStringLiteral("no window")};
            const qsizetype said = answers.messages().size();
            window->ExportTable();
            if (emptied) {
                window->tblToUse->close();
                table->database()->emptyTable(table->tableName());
                window->tblToUse->open();
            }
            window->ImportTable(QStringLiteral("Import failed"));
            told += answers.messages().mid(said);
            window.reset();
            table->close();
            table = nullptr;
        }
        return told;
    }

    static QString TableName(tEcrPrg &prg)
    {
        kwa::db::Table *t = nullptr;
        prg.OpenTable(t);
        const QString name = t->tableName();
        t->close();
        return name;
    }

    static QList<QVariantMap> Unstamped(QList<QVariantMap> rows)
    {
        // The item windows stamp every post of an item with its time.
        for (QVariantMap &row : rows)
            row.remove(QStringLiteral("DtModified"));
        return rows;
    }
};

TEST_F(RegisterValuesTest, WhatTheRegisterSentGoesBackAsItCame)
{
    QStringList faults;
    QSet<QString> byDesign;
    int records = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = PrepareFirmware(*firmware);
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(prg);
            // The memory allocation has no layout: its record is its own.
            static const kwa::prg::TableLayout noLayout;
            if (!layout && dynamic_cast<tEcrPrgKwa3000MemAlloc *>(prg))
                layout = &noLayout;
            // The look-ups come and go in the item program's blocks.
            const bool lookups = dynamic_cast<kwa::prg::tEcrPrgKwa3000Lkup *>(prg) != nullptr;
            if (!layout || (!lookups && (!(prg->PrgCapSet() & EcrPrgReceive) || !(prg->PrgCapSet() & EcrPrgSend))))
                continue;
            const bool keys = dynamic_cast<kwa::prg::tEcrPrgKwa3000FnctKys *>(prg) != nullptr;
            const bool taxes = dynamic_cast<kwa::prg::tEcrPrgKwa3000TaxTable *>(prg) != nullptr;
            auto *schedules = dynamic_cast<kwa::prg::tEcrPrgKwa3000PriceSchedule *>(prg);
            // The time ranges decode the periods of the allocation.
            if (auto *ranges = dynamic_cast<kwa::prg::tEcrPrgKwa3000TimeRange *>(prg))
                ranges->RangeCount = int16_t(ranges->PrgRecSize() / 4);
            const QString where = firmware->Name() + QLatin1Char(' ') + prg->ClassName();
            const bool windowed = (prg->PrgCapSet() & EcrPrgMaint) && PrgWindowRegistered(prg->MaintFormClass().Name());
            GiveRows(*prg);

            kwa::db::Table *t = nullptr;
            prg->OpenTable(t);
            const QStringList keyFields
                = KeyFields(*t) + (layout->numberField ? QStringList {QLatin1String(layout->numberField)} : QStringList());
            int rows = 0;
            for (bool more = t->first(); more; more = t->next())
                ++rows;
            const QList<Span> own = t->first() ? OwnSpans(*prg, *t) : QList<Span>();
            const bool filled = !Spans(*layout, keys ? std::optional<int>(0) : std::nullopt).isEmpty() || !own.isEmpty();
            int spread = 1;
            for (const Span &span : own)
                spread = std::max(spread, span.spread + 1);
            t->close();
            if (!filled)
                continue;
            if (rows == 0) {
                faults.append(where + QStringLiteral(": no rows to fill"));
                continue;
            }
            // Every fill (and break list) in each kind of record.
            const int cases = std::max<int>(Fills().size(), taxes ? BreakLists().size() : 0);
            const int perKind = std::max<int>(1, (cases + rows * spread - 1) / (rows * spread));
            const int rounds = perKind * Kinds(*prg);
            for (int round = 0; round < rounds; ++round) {
                // Received: each row decoded from its record filled with
                // the bytes of its fill; the bytes the codec cannot give
                // back are named and put back to the encoder's own.
                QList<QByteArray> sent;
                prg->OpenTable(t);
                int index = 0;
                for (bool more = t->first(); more; more = t->next(), ++index) {
                    const int fillIndex = (index + round) % Fills().size();
                    const Fill &fill = Fills()[fillIndex];
                    if (Kinds(*prg) > 1) {
                        // A look-up of another type, its codes cleared.
                        t->edit();
                        t->fieldByName(QStringLiteral("Lookup Type")).setAsInteger((round / perKind + index) % Kinds(*prg));
                        for (int slot = 1; slot <= 7; ++slot)
                            t->fieldByName(QStringLiteral("Function/Menu Code%1").arg(slot)).setAsInteger(0);
                        t->post();
                    }

                    QString why;
                    const std::optional<QByteArray> base = Encoded(*prg, *t, index, why);
                    if (!base) {
                        faults.append(QStringLiteral("%1 row %2: the new row is not sent: %3").arg(where).arg(index + 1).arg(why));
                        sent.append(QByteArray());
                        continue;
                    }
                    QByteArray record = *base;
                    // A key comes as the type of its own editor.
                    std::optional<int> keyType;
                    if (keys) {
                        const kwa::prg::FunctionKeyDef *def
                            = kwa::prg::FunctionKeyDefinition(t->fieldByName(QStringLiteral("KeyNumber")).asInteger());
                        keyType = def ? def->pattern : 0;
                        record[0] = char(*keyType);
                        // Its descriptor as the register sends one: blanks.
                        if (kwa::prg::IsDescriptorKeyType(*keyType))
                            record.replace(3, 12, QByteArray(12, ' '));
                    }
                    // The keys stay (a row is found by them).
                    QList<Span> spans = Spans(*layout, keyType) + OwnSpans(*prg, *t);
                    spans.removeIf([&](const Span &s) { return keyFields.contains(s.field, Qt::CaseInsensitive); });
                    const auto fillOf = [&](const Span &span) -> const Fill & {
                        return Fills()[(fillIndex + span.spread) % Fills().size()];
                    };
                    for (const Span &span : spans)
                        if (span.date)
                            Put(record, span, DateFills()[fillIndex]);
                        else if (!span.listed)
                            Put(record, span,
                                Bytes(fillOf(span), span.width, span.layout && span.layout->codec == Codec::BcdS));
                    if (taxes) {
                        const QByteArray &list = BreakLists()[(index + round) % BreakLists().size()].positions;
                        record.replace(BreaksAt, 2 * kwa::prg::tEcrPrgKwa3000TaxTable::Positions,
                            list + QByteArray(2 * kwa::prg::tEcrPrgKwa3000TaxTable::Positions - list.size(), '\0'));
                    }
                    // What a number of the field's kind cannot be goes back
                    // to the encoder's bytes; the decoder refuses it or the
                    // encoder gives it back changed.
                    for (const Span &span : spans) {
                        const QString no = span.listed ? QString()
                            : span.date                ? NoDate(At(record, span))
                            : span.layout              ? NoNumber(*span.layout, At(record, span))
                                                       : QString();
                        if (!no.isEmpty()) {
                            byDesign.insert(QStringLiteral("%1 (%2)").arg(no, QLatin1String(fillOf(span).name)));
                            Put(record, span, At(*base, span));
                        }
                    }
                    if (schedules)
                        ScheduleReading(record, *base, byDesign, fill.name);
                    // A number its stored field cannot hold is refused by the
                    // receive, naming the field: named, and put back.
                    QString refused = Decode(*prg, *t, keyFields, index, record);
                    for (int tries = 0; !refused.isEmpty() && tries < spans.size(); ++tries) {
                        const auto span = std::find_if(spans.begin(), spans.end(), [&](const Span &s) {
                            return refused.contains(QStringLiteral("does not fit field \"%1\"").arg(s.field))
                                || refused.contains(QStringLiteral("is not a valid value for field '%1'").arg(s.field));
                        });
                        if (span == spans.end() || At(record, *span) == At(*base, *span))
                            break;
                        byDesign.insert(QStringLiteral("more than the stored field holds (%1)").arg(QLatin1String(fillOf(*span).name)));
                        Put(record, *span, At(*base, *span));
                        refused = Decode(*prg, *t, keyFields, index, record);
                    }
                    const std::optional<QByteArray> back = refused.isEmpty() ? Encoded(*prg, *t, index, why) : std::nullopt;
                    if (!refused.isEmpty())
                        faults.append(QStringLiteral("%1 row %2 %3: received refused: %4").arg(where).arg(index + 1).arg(QLatin1String(fill.name), refused));
                    else if (!back)
                        faults.append(QStringLiteral("%1 row %2 %3: received, not sent: %4").arg(where).arg(index + 1).arg(QLatin1String(fill.name), why));
                    else
                        for (const Span &span : spans)
                            if (At(*back, span) != At(record, span))
                                faults.append(QStringLiteral("%1 row %2 \"%3\": %4 received, %5 sent")
                                                  .arg(where)
                                                  .arg(index + 1)
                                                  .arg(span.field, QString::fromLatin1(At(record, span).toHex(' ')),
                                                      QString::fromLatin1(At(*back, span).toHex(' '))));
                    sent.append(record);
                    ++records;
                }
                t->close();
                const QList<QVariantMap> received = Unstamped(Rows(*prg));

                // Untouched: the rules a window's OK judges its record by.
                const kwa::prg::RuleSource source = kwa::prg::ProgramRuleSource(*prg);
                prg->OpenTable(t);
                for (bool more = t->first(); more; more = t->next())
                    if (const auto broken = kwa::prg::FirstRuleBreak(source, *t))
                        faults.append(QStringLiteral("%1: untouched OK refuses: %2").arg(where, broken->message));
                t->close();

                // The table's own export and import.
                if (windowed) {
                    const QStringList told = ExportAndImport(*prg);
                    const bool exported = !told.isEmpty() && std::all_of(told.begin(), told.end(), [](const QString &m) {
                        return m.startsWith(QStringLiteral("Data exported to "));
                    });
                    if (!exported)
                        faults.append(QStringLiteral("%1: export and import say: %2").arg(where, told.join(QLatin1Char('|'))));
                    if (Unstamped(Rows(*prg)) != received)
                        faults.append(where + QStringLiteral(": export and import change the rows"));
                }

                // The send: its checks and its records.
                prg->OpenTable(t);
                index = 0;
                for (bool more = t->first(); more; more = t->next(), ++index) {
                    QString why;
                    try {
                        prg->CheckRecord(*t);
                    } catch (const Exception &e) {
                        faults.append(QStringLiteral("%1 row %2: the send refuses: %3").arg(where).arg(index + 1).arg(e.message()));
                        continue;
                    }
                    const std::optional<QByteArray> out = Encoded(*prg, *t, index, why);
                    if (!out || (index < sent.size() && !sent[index].isEmpty() && *out != sent[index]))
                        faults.append(QStringLiteral("%1 row %2: sent %3, received %4")
                                          .arg(where)
                                          .arg(index + 1)
                                          .arg(out ? QString::fromLatin1(out->toHex(' ')) : why,
                                              QString::fromLatin1(sent.value(index).toHex(' '))));
                }
                t->close();
            }
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.mid(0, 60).join(QLatin1Char('\n')).toStdString() << "\n... "
                                  << faults.size() << " in all";
    // What no number of its field can be, by fill: refused where it comes
    // in (a time that is no HHMM, a date that is no YYMMDD, a number the
    // stored field cannot hold) or given back as the number it reads as (a
    // digit A to F counts 10 to 15 in its place; a sign nibble other than D
    // reads as plus and goes back as C); a price schedule's marks: 999999 in
    // either date disables it (sent as 99 99 99 00 00 00), 99 99 in either
    // time switches both off (sent as 00 00).
    QStringList named = byDesign.values();
    named.sort();
    const QStringList expected = {
        QStringLiteral("a BCD digit above 9 (FF)"),
        QStringLiteral("a BCD digit above 9 (nibbles A-F)"),
        QStringLiteral("a date digit above 9 (FF)"),
        QStringLiteral("a date digit above 9 (nibbles A-F)"),
        QStringLiteral("a disabled schedule's dates (99)"),
        QStringLiteral("a schedule's times switched off (99)"),
        QStringLiteral("a sign nibble other than C and D (00 00 99 99 A0)"),
        QStringLiteral("a sign nibble other than C and D (00 01 00 00 00)"),
        QStringLiteral("a sign nibble other than C and D (00)"),
        QStringLiteral("a sign nibble other than C and D (10 00 00 00 00)"),
        QStringLiteral("a sign nibble other than C and D (99)"),
        QStringLiteral("a time digit above 9 (FF)"),
        QStringLiteral("a time digit above 9 (nibbles A-F)"),
        QStringLiteral("more than the stored field holds (99)"),
        QStringLiteral("more than the stored field holds (FF)"),
        QStringLiteral("more than the stored field holds (negative full digits)"),
        QStringLiteral("no date (00 00 99 99 A0)"),
        QStringLiteral("no date (10 00 00 00 00)"),
        QStringLiteral("no time of day (99)"),
        QStringLiteral("no time of day (negative full digits)"),
    };
    EXPECT_EQ(named, expected);
    EXPECT_GT(records, 0);
}

} // namespace
} // namespace register_values
