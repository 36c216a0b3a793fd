/*
 * Holds the register's function keys: the list of named keys, the meaning of each key type's
 * parameter bits and bytes, and the conversion of 27-byte records to and from table rows.
 * MakeDefinitions expands a compact table of runs once, and lookups by number go through a hash of
 * list indexes. DecodeRecord and EncodeRecord both ask IsDescriptorKeyType which of two record
 * shapes applies, so a change there alters both directions. The data module wraps each definition
 * in a TFunctionKey whose Maintain call leads through Key000Maintain to the registered opener,
 * which must be set before a key with a supported pattern is maintained.
 */
#include "programming/kwa3000_fnct_kys.h"

#include "platform/base/field_utils.h"
#include "platform/ui/message_dialogs.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kwa::prg {

namespace {

// Three leading bytes plus 24 more: either 24 parameter bytes, or a 12-character descriptor and 12
// parameter bytes.
constexpr int RecordBytes = 27;
// The 300 keys fill four blocks and 20 places of a fifth. DecodeRecord derives key numbers from
// this count, so it must match the register's blocks.
constexpr int KeysPerBlock = 70;
// Key type 11 (table look-up) names its key "Table LU n", n counted from the
// key before the first table look-up key.
constexpr int TableLookUpBase = 156;
constexpr int TableLookUpType = 11;

const QString KeyNumberField = QStringLiteral("KeyNumber");
const QString KeyTypeField = QStringLiteral("KeyType");
const QString MgrField = QStringLiteral("Mgr");
const QString DescriptorField = QStringLiteral("Descriptor");
const QString Flag1Field = QStringLiteral("Flag1");
const QString ParamsField = QStringLiteral("Params");

TableLayout FnctKysLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("EcrPrgKwa3000FnctKys");
    l.recSize = RecordBytes;
    l.perBlock = KeysPerBlock;
    l.defaultRows = FunctionKeyCount;
    l.fields = {Short(KeyNumberField), Short(KeyTypeField), Logical(MgrField), Alpha(DescriptorField, 12),
        Short(Flag1Field), Bytes(ParamsField, FunctionKeyParamBytes)};
    l.indexes = {Primary({KeyNumberField})};
    l.maintForm = QStringLiteral("TfrmEcrPrgKwa3000FuncKeysPickList");
    return l;
}

// Definitions by runs: keys first..last titled prefix + number, numbers
// from `from`; `aligned` puts a blank before the numbers below 10.
struct Run
{
    int first;
    int last;
    int pattern;
    const char *prefix;
    int from = 1;
    bool aligned = false;
};

// Expands the runs into one definition per key, in the order listed, which is by pattern and not
// by key number. Key numbers that no run covers get no definition.
QList<FunctionKeyDef> MakeDefinitions()
{
    // A single key is a run of one without a number.
    const Run runs[] = {
        // Pattern 1: digits, cursor, clear, tax shift and others.
        {0, 9, 1, "", 0}, {10, 10, 1, "00"}, {12, 12, 1, "Inactive"}, {13, 13, 1, "Alpha Text"},
        {14, 14, 1, "Cursor Down"}, {15, 15, 1, "Cursor Up"}, {16, 16, 1, "Roll Down"}, {17, 17, 1, "Roll Up"},
        {18, 18, 1, "Print Screen"}, {19, 19, 1, "Receipt Issue"}, {30, 30, 1, "Clear"}, {37, 37, 1, "Time Clock"},
        {64, 67, 1, "Tax Shift "}, {95, 95, 1, "Subtotal"}, {251, 260, 1, "Macro Pause ", 1, true},
        {291, 291, 1, "Quit"}, {292, 292, 1, "Continue"},
        // Pattern 2: descriptor and manager only.
        {11, 11, 2, "X/Time"}, {24, 28, 2, "Keyboard Level "}, {31, 31, 2, "Void"}, {32, 32, 2, "Correct"},
        {33, 33, 2, "Correct/Void"}, {34, 34, 2, "Cancel"}, {35, 35, 2, "Refund"}, {36, 36, 2, "Trans Void"},
        {38, 38, 2, "Cashier A"}, {39, 39, 2, "Cashier B"}, {40, 40, 2, "Cashier D"}, {41, 41, 2, "Cashier E"},
        {42, 42, 2, "Cashier Code 1"}, {56, 56, 2, "#"}, {57, 57, 2, "#Guest"}, {58, 58, 2, "Tent#"},
        {69, 69, 2, "PLU"}, {72, 72, 2, "Waste"}, {73, 75, 2, "Coupon "}, {76, 76, 2, "CPN Look Up"},
        {80, 80, 2, "Grill"}, {82, 82, 2, "Scale"}, {83, 83, 2, "Tare Weight"}, {97, 97, 2, "Tray Subtotal"},
        {111, 111, 2, "Eject"}, {143, 143, 2, "No Sale"}, {144, 151, 2, "Paid Out "},
        {152, 156, 2, "Received Account "}, {182, 182, 2, "Comb Tables"}, {183, 183, 2, "Price O/R"},
        {184, 184, 2, "Price Level"}, {185, 185, 2, "Authorize"}, {186, 186, 2, "Force Auth"},
        {199, 199, 2, "Stock Status"}, {200, 200, 2, "Macro Set"}, {201, 250, 2, "Macro ", 1, true},
        {261, 261, 2, "Macro Set-P"}, {262, 262, 2, "Macro Set-R"}, {263, 263, 2, "Macro Set-X"},
        {264, 264, 2, "Macro Set-Z"}, {265, 265, 2, "Macro Set-OF"}, {266, 266, 2, "Univ. Card"},
        {267, 267, 2, "Cash Tip"}, {268, 268, 2, "Charge Tip"}, {269, 269, 2, "Charge Tip Paid"},
        {270, 270, 2, "Store 1 Track"}, {271, 271, 2, "Recall Track 1"}, {272, 272, 2, "Store 2 Track"},
        {273, 273, 2, "Recall Track 2"}, {275, 275, 2, "Paid Recall"}, {276, 276, 2, "Display S#"},
        {277, 277, 2, "Serve Order"}, {278, 278, 2, "Park Order"}, {279, 279, 2, "List Check"},
        {280, 280, 2, "Display Item"}, {281, 281, 2, "Check #"}, {282, 282, 2, "Table #"},
        {284, 284, 2, "Add Check"}, {285, 285, 2, "Transfer Check"}, {286, 286, 2, "Payment"},
        {287, 287, 2, "Begin Check"}, {293, 293, 2, "Adj Chk Tend"}, {294, 294, 2, "Hold Order"},
        {298, 298, 2, "Split Item"}, {299, 299, 2, "Seat #"},
        // Pattern 3: checks.
        {123, 127, 3, "Check "},
        // Pattern 5: tracks, eat in, take out, promotion item, cash, debit, service.
        {59, 60, 5, "Track "}, {61, 61, 5, "Eat In"}, {62, 62, 5, "Take Out"}, {70, 70, 5, "Promot-Item"},
        {112, 112, 5, "Debit"}, {113, 117, 5, "Cash "}, {288, 288, 5, "SVC-No Print"},
        {289, 289, 5, "SVC-No Trail"}, {290, 290, 5, "SVC-W/Trail"},
        // Pattern 6: percent add-ons.
        {104, 108, 6, "Subtotal +% "},
        // Pattern 7: foreign currencies.
        {138, 142, 7, "Foreign Currency "},
        // Pattern 8: charges; the first has a trailing blank and no number.
        {128, 128, 8, "Charge "}, {129, 137, 8, "Charge ", 2, true},
        // Pattern 9: discounts.
        {84, 93, 9, "Item -% ", 1, true}, {98, 102, 9, "Subtotal -% "},
        // Pattern 11: table look-ups.
        {157, 181, 11, "Table Look Up ", 1, true},
        // Patterns 12 to 14.
        {283, 283, 12, "Round Total"}, {120, 120, 13, "G.C. Redeem"}, {45, 45, 14, "Srvr Close"},
        {46, 46, 14, "Srvr Close 2"},
    };
    QList<FunctionKeyDef> definitions;
    for (const Run &run : runs) {
        const bool numbered = run.first != run.last || run.prefix[0] == '\0';
        for (int key = run.first; key <= run.last; ++key) {
            QString title = QLatin1String(run.prefix);
            // The number counts up from `from`: key 130, in the run that starts at key 129 with 2,
            // gets 2 + 130 - 129 = 3. An aligned run pads to width 2, so that key has two blanks
            // before its 3, while key 137 is "Charge 10" with one.
            if (numbered)
                title += QStringLiteral("%1").arg(run.from + key - run.first, run.aligned ? 2 : 0);
            definitions.append({key, run.pattern, title});
        }
    }
    return definitions;
}

// Maps a key number to its index in FunctionKeyDefinitions, not to a copy of the definition.
// Should two runs cover the same key, the later one would win here while both stayed in the list.
const QHash<int, int> &DefinitionsByKey()
{
    static const QHash<int, int> byKey = [] {
        QHash<int, int> map;
        const QList<FunctionKeyDef> &all = FunctionKeyDefinitions();
        for (int i = 0; i < all.size(); ++i)
            map.insert(all[i].keyNumber, i);
        return map;
    }();
    return byKey;
}

// Storage for the one opener, empty until SetFunctionKeyEditorOpener is called; Key000Maintain
// tests for that.
TFunctionKeyEditorOpener &EditorOpener()
{
    static TFunctionKeyEditorOpener opener;
    return opener;
}

using Kind = FunctionKeyParam::Kind;

// Without a byte argument the bit belongs to Flag1, which -1 marks; with one, to that byte of
// Params.
FunctionKeyParam Bit(const char *name, const char *caption, int bit, int byte = -1)
{
    return {Kind::Bit, name, caption, byte, bit};
}

FunctionKeyParam Number(const char *name, const char *caption, int byte, int length, bool isSigned = false,
    int decimals = 0, double most = 0)
{
    return {Kind::Number, name, caption, byte, 0, length, isSigned, decimals, most};
}

// The four tax bits stand in reverse order: Tax 1 is bit 3.
QList<FunctionKeyParam> Taxes()
{
    return {Bit("chkTax1", "Tax 1", 3), Bit("chkTax2", "Tax 2", 2), Bit("chkTax3", "Tax 3", 1),
        Bit("chkTax4", "Tax 4", 0)};
}

// A percent add-on's or a discount's fixed percent; a foreign currency's rate.
constexpr double MostFixedPercent = 999.99;
constexpr double MostRate = 9999.9999;

// Builds the parameter list of one key type. Byte offsets count from the start of Params, not of
// the record, and as the types handled here all carry a descriptor, only offsets 0 to 11 reach the
// register.
QList<FunctionKeyParam> MakeParams(int keyType)
{
    switch (keyType) {
    case 3:
        // The taxes take Flag1 bits 0 to 3, so the choice goes in bit 4: 0 for the first item, 1
        // for the second. The amount has two decimals, so 12.50 is stored as 1250.
        return Taxes()
            + QList<FunctionKeyParam> {{Kind::Choice, "rgpHalo", "", -1, 4, 0, false, 0, 0,
                                           {QStringLiteral("Overtender Limit"), QStringLiteral("Total HALO")}},
                Number("edtHalo", "HALO:", 0, 5, true, 2)};
    case 5:
    case 13:
        // Types 5 and 13 share the tax bits; only 13 adds bit 4.
        return Taxes()
            + (keyType == 13 ? QList<FunctionKeyParam> {Bit("chkAllowChange", "Allow Change", 4)}
                             : QList<FunctionKeyParam> {});
    case 6:
        return Taxes()
            + QList<FunctionKeyParam> {Bit("chkOverridable", "Overridable", 4),
                Number("edtFixedPerc", "Fixed Percent:", 0, 5, true, 2, MostFixedPercent)};
    case 7:
        // There are no taxes here, so bit 0 of Flag1, which is Tax 4 in other types, has another
        // meaning. The rate has four decimals: 1.2345 is stored as 12345.
        return {Bit("chkChangeInForeign", "Change In Foreign Currency", 0),
            Number("edtRate", "Rate:", 0, 5, true, 4, MostRate)};
    case 8:
        // Type 8 uses all 12 parameter bytes that a descriptor record carries: the HALO in 0 to 4,
        // four switches in byte 5, the tip percent in 6 to 9, the card type in 10 and the media
        // type in 11. A further byte would not be sent.
        return Taxes()
            + QList<FunctionKeyParam> {Bit("chkAccountNumber", "Account Number", 4),
                Bit("chkAuthority", "Authority", 5), Number("edtHalo", "HALO:", 0, 5, true, 2),
                Bit("chkTipEntry", "Tip Entry", 0, 5), Bit("chkAllowTender", "Allow Tender", 1, 5),
                Bit("chkOpenDrawer", "Open Drawer", 2, 5), Bit("chkDate", "Date", 3, 5),
                Number("edtChargeTip", "Charge Tip %:", 6, 4, true, 4), Number("edtCardType", "Card Type:", 10, 1),
                Number("edtMediaType", "Media Type:", 11, 1)};
    case 9:
        return Taxes()
            + QList<FunctionKeyParam> {Bit("chkOverridable", "Overridable", 4),
                Bit("chkSubtotalOnDiscount", "Subtotal On Discount Only", 5),
                Number("edtFixedPerc", "Fixed Percent:", 0, 5, true, 2, MostFixedPercent)};
    case 12:
        // Four single BCD bytes, 0 to 3, and nothing in Flag1. The choice names byte 0 with length
        // 1, so its index is a number in Params and not a bit.
        return {{Kind::Choice, "rgpRoundDigit", "Round Digit", 0, 0, 1, false, 0, 0,
                    {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}},
            Number("edtRoundDown", "Round Down Point:", 1, 1), Number("edtRangeFrom", "Range From:", 2, 1),
            Number("edtRangeTo", "Range To:", 3, 1)};
    case 14:
        // All six switches are bits of Flag1; bits 0 to 3 are not taxes here.
        return {Bit("chkOpenTrack1", "Open Track Report 1", 0), Bit("chkOpenTrack2", "Open Track Report 2", 1),
            Bit("chkOpenTrack3", "Open Track Report 3", 2), Bit("chkIrcX1", "IRC X1", 3),
            Bit("chkIrcZ1", "IRC Z1", 4), Bit("chkClockOutAuto", "Clock Out Auto", 5)};
    default:
        // Types 1 and 2 also end here: their records have a descriptor, but no parameters are
        // described for them.
        return {};
    }
}

} // namespace

const QList<FunctionKeyDef> &FunctionKeyDefinitions()
{
    // Built on first use and const from then on, so the pointers that FunctionKeyDefinition
    // returns into it stay valid while the program runs.
    static const QList<FunctionKeyDef> definitions = MakeDefinitions();
    return definitions;
}

const FunctionKeyDef *FunctionKeyDefinition(int keyNumber)
{
    const auto at = DefinitionsByKey().constFind(keyNumber);
    return at == DefinitionsByKey().constEnd() ? nullptr : &FunctionKeyDefinitions()[*at];
}

QString FunctionKeyTitle(int keyNumber)
{
    const FunctionKeyDef *definition = FunctionKeyDefinition(keyNumber);
    return definition ? definition->title : QString();
}

bool IsDescriptorKeyType(int keyType)
{
    // Types 0, 4, 10, 11 and those outside 1 to 14 have the plain shape of 24 parameter bytes.
    // Moving a type from one case to the other shifts its parameters by 12 bytes in the record.
    switch (keyType) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
        return true;
    default:
        return false;
    }
}

QString FunctionKeyParam::FieldName() const
{
    // Only one trailing colon is removed: "Charge Tip %:" becomes "Charge Tip %". A parameter with
    // an empty caption, such as rgpHalo, gets an empty name.
    QString name = QLatin1String(caption).trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name;
}

double FunctionKeyParam::ValueIn(const QByteArray &params) const
{
    // Params shorter than the field's end are padded with zero bytes, so the read stays inside the
    // array and missing digits count as 0. Longer data is not cut. This suits Number parameters
    // only, as a Flag1 parameter has byte -1 and no place in Params.
    const QByteArray bytes = params.leftJustified(byte + length, '\0');
    // A stored 1250 gives 12.5 with two decimals and 0.125 with four.
    return double(kwa::BcdToNumber(bytes, byte, length, isSigned)) / std::pow(10.0, decimals);
}

const QList<FunctionKeyParam> &FunctionKeyParams(int keyType)
{
    // A list's position is its key type, so the loop starts at 0 and adds a list even for types
    // without parameters. A new type above 14 needs a higher bound here as well as a case in
    // MakeParams.
    static const QList<QList<FunctionKeyParam>> all = [] {
        QList<QList<FunctionKeyParam>> lists;
        for (int type = 0; type <= 14; ++type)
            lists.append(MakeParams(type));
        return lists;
    }();
    static const QList<FunctionKeyParam> none;
    return keyType >= 0 && keyType < all.size() ? all[keyType] : none;
}

// --- The program --------------------------------------------------------------

const TableLayout &tEcrPrgKwa3000FnctKys::Layout() const
{
    static const TableLayout layout = FnctKysLayout();
    return layout;
}

void tEcrPrgKwa3000FnctKys::DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    CheckField(position, RecordBytes);
    const auto bytes = [&](int from, int count) {
        return QByteArray(reinterpret_cast<const char *>(buffer.data()) + position + from, count);
    };
    // Blocks count from 1 and records within a block from 0: block 2, index 5 is (2 - 1) * 70 + 5
    // = key 75.
    const int key = (BlkNo - 1) * KeysPerBlock + recordIndex;
    const int type = buffer[size_t(position)];
    StoreInteger(table, KeyNumberField, key);
    StoreInteger(table, KeyTypeField, type);
    table.fieldByName(MgrField).setAsBool(buffer[size_t(position) + 1] & 1);
    StoreInteger(table, Flag1Field, buffer[size_t(position) + 2]);
    QByteArray params;
    QString descriptor;
    if (IsDescriptorKeyType(type)) {
        descriptor = DecodeText(buffer, position + 3, 12);
        // The record has only 12 parameter bytes here; 12 zero bytes are added so that the column
        // holds 24 for both record shapes.
        params = bytes(15, FunctionKeyDescriptorParamBytes) + QByteArray(12, '\0');
    } else {
        // These types carry no text, so one is made from the key number: key 160 becomes "Table LU
        // 4" with type 11 and "160" with type 0. EncodeRecord does not send it back.
        descriptor = type == TableLookUpType ? QStringLiteral("Table LU %1").arg(key - TableLookUpBase)
                                             : QString::number(key);
        params = bytes(3, FunctionKeyParamBytes);
    }
    table.fieldByName(DescriptorField).setAsString(descriptor);
    table.fieldByName(ParamsField).setAsBytes(params);
    // Called once the row's fields are set but before position moves on, as it is given the start
    // of this record.
    NoteRecordNotSentBack(*this, Layout(), table, buffer, recordIndex, position, RecordBytes);
    position += RecordBytes;
}

// The key number itself is not sent; the record's place in the transfer stands for it, so rows
// must arrive here in key number order without gaps.
void tEcrPrgKwa3000FnctKys::EncodeRecord(TRecBuffer &buffer, kwa::db::Table &table, int, int &position)
{
    CheckField(position, RecordBytes);
    // Bytes that the steps below leave alone go out as 0, not as whatever the buffer held.
    std::fill(buffer.begin() + position, buffer.begin() + position + RecordBytes, uint8_t(0));
    // The register reads the type from the low byte; its descriptor rule
    // follows that byte.
    const auto type = uint8_t(table.fieldByName(KeyTypeField).asInteger() & 0xFF);
    buffer[size_t(position)] = type;
    buffer[size_t(position) + 1] = table.fieldByName(MgrField).asBool() ? 1 : 0;
    buffer[size_t(position) + 2] = uint8_t(table.fieldByName(Flag1Field).asInteger() & 0xFF);
    // Pads or cuts to exactly 24 bytes, so the copy below has enough to read whatever length the
    // column holds.
    const QByteArray params = table.fieldByName(ParamsField).asBytes().leftJustified(FunctionKeyParamBytes, '\0', true);
    int from = position + 3;
    int count = FunctionKeyParamBytes;
    if (IsDescriptorKeyType(type)) {
        EncodeNamed(DescriptorField,
            [&]() { EncodeText(buffer, position + 3, 12, table.fieldByName(DescriptorField).asString()); });
        // The descriptor takes bytes 3 to 14, so the parameters start at 15 and only the first 12
        // go out; 15 + 12 = 27 ends the record.
        from = position + 15;
        count = FunctionKeyDescriptorParamBytes;
    }
    std::copy(params.constBegin(), params.constBegin() + count, buffer.begin() + from);
    position += RecordBytes;
}

// --- Key definitions ----------------------------------------------------------

TFunctionKey::TFunctionKey(QObject *owner)
    : QObject(owner)
{ }

void TFunctionKey::Maintain()
{
    if (OnMaintain)
        OnMaintain(*this);
}

void SetFunctionKeyEditorOpener(TFunctionKeyEditorOpener opener)
{
    // Replaces the opener set before; passing an empty function takes it away again.
    EditorOpener() = std::move(opener);
}

TdmEcrPrgKwa3000FnctKys::TdmEcrPrgKwa3000FnctKys(QObject *owner)
    : QObject(owner)
{
    // Each key is a child of the module and is deleted with it, so its OnMaintain can capture the
    // module pointer.
    for (const FunctionKeyDef &definition : FunctionKeyDefinitions()) {
        auto *key = new TFunctionKey(this);
        key->Title = definition.title;
        key->KeyNumber = definition.keyNumber;
        key->Pattern = definition.pattern;
        key->OnMaintain = [this](TFunctionKey &sender) { Key000Maintain(sender); };
        m_keys.append(key);
    }
}

void TdmEcrPrgKwa3000FnctKys::Key000Maintain(TFunctionKey &sender)
{
    // Tested before the opener, so an unsupported pattern gives the message even when no opener is
    // registered. Patterns 4 and 10, which no definition uses, pass this test and are left to the
    // opener.
    if (sender.Pattern < 1 || sender.Pattern > 14) {
        kwa::ui::showMessage(QStringLiteral("Unsupported Pattern"));
        return;
    }
    // Calling an empty std::function would throw std::bad_function_call; this exception names the
    // missing registration instead.
    if (!EditorOpener())
        throw Exception(QStringLiteral("No function key editors are registered"));
    EditorOpener()(*this, sender);
}

void RegisterKwa3000FnctKys()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000FnctKys::StaticClass());
}

} // namespace kwa::prg
