/*
 * Builds the byte map of the card reader's program record and ties it to a table that a data
 * module owns. One builder makes both layouts: the short and the long one share their table
 * fields, and only the long one maps the media ranges to bytes. CreateTableObject makes the module
 * on first use and hands its table to the base; the destructor undoes this in reverse. The switch
 * words are set apart from the layout, on a table's field objects.
 */
#include "programming/kwa3000_card_reader.h"

#include "programming/kwa3000_data_modules.h"

#include "programming/kwa3000_rs232_config.h"

#include <QByteArray>
#include <QHash>

namespace kwa::prg {

namespace {

constexpr int MediaTypes = 25;
constexpr int Macros = 50;

// Field names with a two-digit number, kept for the layouts' lifetime.
const char *Numbered(const char *stem, int n)
{
    // The record entries are given bare pointers, so the bytes must outlive the call. Entries are
    // never removed or changed, and a growing hash moves the QByteArray handles but not the
    // characters they point to.
    static QHash<QByteArray, QByteArray> names;
    const QByteArray name = QByteArray(stem) + QByteArray::number(n).rightJustified(2, '0');
    auto it = names.find(name);
    // A name asked for again, as when the second layout is built, yields the same pointer:
    // "Uc1Macro" and 1 give "Uc1Macro01" each time.
    if (it == names.end())
        it = names.insert(name, name);
    return it->constData();
}

TableLayout CardReaderLayout(bool media)
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000CrdRdr");
    l.recSize = media ? 350 : 100;
    l.defaultRows = 1;
    l.maintForm = QStringLiteral("TFrmEcrPrgKwa3000CardReader");
    // A field's place in the list is its bit number, so reordering a list changes the record:
    // "SignOn", fourth in the first list, is bit 3 of byte 0.
    const auto bits = [&l](int at, std::initializer_list<const char *> fields) {
        int bit = 0;
        for (const char *field : fields) {
            l.fields.append(Logical(QLatin1String(field)));
            l.record.push_back({field, at, 1, Codec::Bit, bit++});
        }
    };
    const auto bcd = [&l](const char *field, int at) {
        l.fields.append(Short(QLatin1String(field)));
        l.record.push_back({field, at, 1, Codec::BcdU});
    };
    const auto text = [&l](const char *field, int at, int width) {
        l.fields.append(Alpha(QLatin1String(field), width));
        l.record.push_back({field, at, width, Codec::Text});
    };
    // Table order: the reader's switches, then per card its identifier, its
    // switches and its columns.
    bits(0, {"Enabled", "CCSwipe", "UCSwipe", "SignOn", "UC2Frmt"});
    text("EcId", 7, 10);
    bits(1, {"EcTrack", "EcIdChecked", "EcDateChecked"});
    // The five columns take bytes 2 to 6, right up to the identifier at 7, so their order here is
    // their order in the record.
    int at = 2;
    for (const char *field : {"EcIdCol", "EcIdDigits", "EcNumCol", "EcNumDigits", "EcDateCol"})
        bcd(field, at++);
    text("Uc1Id", 23, 10);
    bits(17, {"Uc1Track", "Uc1IdChecked", "Uc1DateChecked"});
    at = 18;
    for (const char *field : {"Uc1IdCol", "Uc1IdDigits", "Uc1NumCol", "Uc1NumDigits", "Uc1DateCol"})
        bcd(field, at++);
    // Macro 1 lies at byte 33, just after the identifier in 23 to 32, and macro 50 at byte 82,
    // just before the switches at 83.
    for (int n = 1; n <= Macros; ++n)
        bcd(Numbered("Uc1Macro", n), 32 + n);
    // These get a table field but no record entry, so they take up no bytes.
    for (int n = 1; n <= Macros; ++n)
        l.fields.append(Short(QLatin1String(Numbered("Macro Table ", n))));
    text("Uc2Id", 89, 10);
    bits(83, {"Uc2Track", "Uc2IdChecked", "Uc2DateChecked", "Uc2PassNumber"});
    at = 84;
    for (const char *field : {"Uc2IdCol", "Uc2IdDigits", "Uc2NumCol", "Uc2NumDigits", "Uc2DateCol"})
        bcd(field, at++);
    // Byte 99 is the last of the 100-byte record; the media ranges start right behind it.
    bcd("Uc2FuncCol", 99);
    for (int n = 1; n <= MediaTypes; ++n) {
        // Ten bytes a range: the first starts at 100, the twenty-fifth at 340 and ends at 349,
        // which fills the 350 bytes.
        const int base = 100 + 10 * (n - 1);
        const char *type = Numbered("MediaType", n);
        const char *from = Numbered("MediaFrom", n);
        const char *to = Numbered("MediaTo", n);
        const char *length = Numbered("MediaLen", n);
        // Added for both layouts, since both use the same table name and so need the same columns.
        l.fields += {Short(QLatin1String(type)), Alpha(QLatin1String(from), 4), Alpha(QLatin1String(to), 4),
            Short(QLatin1String(length))};
        if (media) {
            l.record.push_back({type, base, 1, Codec::BcdU});
            l.record.push_back({from, base + 1, 4, Codec::Text});
            l.record.push_back({to, base + 5, 4, Codec::Text});
            l.record.push_back({length, base + 9, 1, Codec::BcdU});
        }
    }
    return l;
}

} // namespace

const TableLayout &tEcrPrgKwa3000CrdRdr::Layout() const
{
    static const TableLayout layout = CardReaderLayout(false);
    return layout;
}

const TableLayout &tEcrPrgKwa3000CrdRdrV224::Layout() const
{
    static const TableLayout layout = CardReaderLayout(true);
    return layout;
}

tEcrPrgKwa3000CrdRdr::~tEcrPrgKwa3000CrdRdr()
{
    // The table belongs to the module, so the base must let go of it before the module is freed.
    SetPrgTable(nullptr);
    m_dataModule.reset();
}

void tEcrPrgKwa3000CrdRdr::CreateTableObject()
{
    // A repeated call keeps the existing module and hands over its table again.
    if (!m_dataModule)
        m_dataModule = std::make_unique<TdmEcrPrgKwa3000CrdRdr>(*this);
    SetPrgTable(m_dataModule->tblEcrPrgKwa3000CardReader());
}

void InstallCardReaderTexts(kwa::db::Table &table)
{
    const struct
    {
        const char *field;
        const char *trueText;
        const char *falseText;
    } switches[] = {{"Enabled", "Enabled", "Disabled"}, {"UCSwipe", "Enabled", "Disabled"},
        {"UC2Frmt", "Enabled", "Disabled"}, {"CCSwipe", "Enabled:", "Disabled"},
        {"SignOn", "Enter Code", "Swipe Card"}, {"EcTrack", "Track1", "Track2"},
        {"Uc1Track", "Track1", "Track2"}, {"Uc2Track", "Track1", "Track2"}, {"EcIdChecked", "Yes", "No"},
        {"EcDateChecked", "Yes", "No"}, {"Uc1IdChecked", "Yes", "No"}, {"Uc1DateChecked", "Yes", "No"},
        {"Uc2IdChecked", "Yes", "No"}, {"Uc2DateChecked", "Yes", "No"}, {"Uc2PassNumber", "Yes", "No"}};
    for (const auto &s : switches) {
        const kwa::db::Field field = table.findField(QLatin1String(s.field));
        // A switch the table has no field for is passed over.
        if (field.isValid())
            BooleanTexts(field, QLatin1String(s.trueText), QLatin1String(s.falseText));
    }
}

void RegisterKwa3000CardReader()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000CrdRdr::StaticClass());
    SetKwa3000ProgramClass(tEcrPrgKwa3000CrdRdrV224::StaticClass());
}

} // namespace kwa::prg
