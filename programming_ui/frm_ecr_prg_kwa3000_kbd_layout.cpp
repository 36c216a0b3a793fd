/*
 * Clicking a level button starts a round trip: the level's stored rows become designer buttons,
 * the designer works on that list in place, and the list becomes rows again that are written to
 * the same level. The item list serves both directions, because a button names its function by an
 * index into it. This fixes the order of calls: fill the list from the register's tables, add
 * entries for stored functions it lacks, sort it, and only then build buttons, since sorting moves
 * the entries. A new item list is built for each click.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_kbd_layout.h"

#include "platform/ui/message_dialogs.h"
#include "programming_ui/frm_ecr_prg_mnt.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QtEndian>
#include <QSet>

using kwa::db::Table;
using kwa::kbd::KeyRow;
using kwa::prg::TFunctionKey;

namespace {

// These texts are compared as well as shown: Sort finds the fallback entry by "Undefined", and
// InactiveIndex finds its function key by the title "Inactive".
const QString Undefined = QStringLiteral("Undefined");
const QString Inactive = QStringLiteral("Inactive");
const QString Unused = QStringLiteral("Unused");
// The first firmware whose keyboard knows the key "Quit".
const QString QuitFirmware = QStringLiteral("2.23");
// Keeps lookups apart from PLUs in the one number a key stores: lookup 12 is stored as 999012.
constexpr qint64 LookupBase = 999000;

// The result is a null string when there is no program or its owner is not a tEcr. The constructor
// tests for null, not for empty.
QString RomOf(const tEcrPrg *prg)
{
    const auto *ecr = prg ? dynamic_cast<const tEcr *>(prg->Owner()) : nullptr;
    return ecr ? ecr->RomName() : QString();
}

// Adds one entry per row of a program's table of the register.
void AddTableItems(tEcrPrg *prg, const QString &className,
    const std::function<void(TPepItemList &items, Table &table)> &add, TPepItemList &items)
{
    tEcrPrg *program = prg ? tEcr::FindPrgByClassName(prg->Owner(), className) : nullptr;
    // Without a program, or when the register has none of this class, the list just gains no
    // entries.
    if (!program)
        return;
    Table *table = nullptr;
    program->OpenTable(table);
    // Closes the table when the scope ends, also when add throws between two rows. It is created
    // after OpenTable, so it has a table to close.
    struct Closer
    {
        Table *table;
        ~Closer() { table->close(); }
    } closer {table};
    for (bool more = table->first(); more; more = table->next())
        add(items, *table);
}

// Builds the entry for whatever is not a function key: a PLU, a lookup, "Undefined" or an unknown
// stored code. The code has to fit an int.
TPepItem PluItem(const QString &name, qint64 code)
{
    TPepItem item;
    item.Name = name;
    item.PLU.Name = name;
    item.PLU.Code = int(code);
    return item;
}

// A 32-bit bitmap whose fourth byte is the alpha channel (a version 4 info
// header with bit-field masks), bottom-up.
QByteArray BitmapWithAlpha(const QImage &image)
{
    // This format keeps the colours unmultiplied by alpha, one 0xAARRGGBB value per pixel, which
    // is the layout the masks below describe.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The pixels begin at byte 14 + 108 = 122. A picture of 10 x 10 has 400 pixel bytes and gives
    // 522 bytes in all.
    const quint32 fileHeader = 14, infoHeader = 108;
    const quint32 pixels = quint32(argb.width()) * quint32(argb.height()) * 4;
    QByteArray bytes;
    bytes.reserve(int(fileHeader + infoHeader + pixels));
    // Both helpers fix the byte order to little-endian, as the bitmap format demands, whatever the
    // machine uses.
    auto put16 = [&bytes](quint16 value) {
        char raw[2];
        qToLittleEndian(value, raw);
        bytes.append(raw, 2);
    };
    auto put32 = [&bytes](quint32 value) {
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    };
    bytes.append("BM", 2);
    put32(fileHeader + infoHeader + pixels);
    put32(0);
    put32(fileHeader + infoHeader);
    put32(infoHeader);
    put32(quint32(argb.width()));
    // A positive height declares the rows as bottom-up, so the pixel loop has to run from the last
    // line to the first.
    put32(quint32(argb.height()));
    put16(1); // planes
    put16(32); // bits per pixel
    put32(3); // bit fields
    put32(pixels);
    put32(2835); // 72 dots per inch
    put32(2835);
    put32(0);
    put32(0);
    put32(0x00FF0000); // red, green, blue and alpha masks
    put32(0x0000FF00);
    put32(0x000000FF);
    put32(0xFF000000);
    put32(0x73524742); // "sRGB"
    // The info header has 40 + 16 + 4 = 60 bytes so far. These 48 bring it to the declared 108;
    // with any other number the pixels would not start at the offset given in the file header.
    bytes.append(QByteArray(36 + 12, '\0')); // end points and gamma
    // A row takes width x 4 bytes, which is a multiple of four already, so the format needs no
    // padding at its end.
    for (int y = argb.height() - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            put32(line[x]);
    }
    return bytes;
}

// A picture as a bitmap image: one with transparent parts keeps its alpha
// channel, so that the cap's colour shows through them again.
QByteArray BitmapOf(const QImage &image)
{
    // An alpha channel only means that the format can hold transparency, so the pixels decide: the
    // first one below 255 selects the bitmap with alpha. A picture that is opaque throughout goes
    // to Qt's own writer.
    if (image.hasAlphaChannel()) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x)
                if (qAlpha(line[x]) != 255)
                    return BitmapWithAlpha(argb);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QImage ImageOf(const QByteArray &bytes)
{
    QImage image;
    // Bytes that are not a bitmap get a second try, in which Qt detects the format from the
    // content. If that fails too, the image is null and Buttons treats the key as having no
    // picture.
    if (!image.loadFromData(bytes, "BMP"))
        image.loadFromData(bytes);
    return image;
}

} // namespace

// --- The item list -------------------------------------------------------------

TKbdLayoutItems::TKbdLayoutItems(tEcrPrg *prg)
{
    m_module.OwnerPrg = prg;
    // Without a register the firmware is unknown: every key is offered.
    const QString rom = RomOf(prg);
    // The versions are compared as text: "2.22" sorts before "2.23" and loses the key, "2.23"
    // itself keeps it. A ROM name that is empty but not null also sorts before it.
    const bool withQuit = rom.isNull() || !(rom < QuitFirmware);
    for (TFunctionKey *key : m_module.Keys()) {
        if (key->Title == QLatin1String("Quit") && !withQuit)
            continue;
        TPepItem item;
        item.Name = key->Title;
        item.FunctionKey = key;
        m_items.append(item);
    }
    // Present with or without a register, so that a row holding code 0 finds its entry and Sort
    // finds its fallback.
    m_items.append(PluItem(Undefined, 0));

    const QString descriptor = QStringLiteral("Descriptor");
    const QString pluCode = QStringLiteral("PluCode");
    AddTableItems(prg, QStringLiteral("tEcrPrgKwa3000PLU"), [&](TPepItemList &items, Table &table) {
        const kwa::db::Field name = table.fieldByName(descriptor);
        items.append(PluItem(name.isNull()
                ? QStringLiteral("PLU ") + table.fieldByName(QStringLiteral("Memory Number")).asString()
                : QStringLiteral("PLU - ") + name.asString(),
            table.fieldByName(pluCode).asInt64()));
    }, m_items);
    AddTableItems(prg, QStringLiteral("tEcrPrgKwa3000Lkup"), [&](TPepItemList &items, Table &table) {
        const kwa::db::Field name = table.fieldByName(descriptor);
        const kwa::db::Field code = table.fieldByName(pluCode);
        // The name shows the lookup's own code, the entry carries the shifted one: code 5 without
        // a descriptor reads "Lookup 5" and is stored as 999005.
        items.append(PluItem(name.isNull() ? QStringLiteral("Lookup ") + code.asString()
                                           : QStringLiteral("Lookup - ") + name.asString(),
            code.asInt64() + LookupBase));
    }, m_items);
}

// Has to run before Sort, because it appends at the end and leaves the index maps alone. The two
// sets grow with the list, so two keys with the same unknown function share one new entry.
void TKbdLayoutItems::AddStored(const QMap<int, KeyRow> &rows)
{
    QSet<int> keys;
    QSet<qint64> codes;
    for (const TPepItem &item : m_items) {
        if (item.isFunctionKey())
            keys.insert(item.FunctionKey->KeyNumber);
        else
            codes.insert(item.PLU.Code);
    }
    for (const KeyRow &row : rows) {
        // Key numbers and codes are checked separately: function key 20 and item code 20 are
        // different functions.
        if (row.function && !keys.contains(int(row.value))) {
            // The key is created with m_module as its owner, as the entry below holds just a
            // pointer to it.
            auto *key = new TFunctionKey(&m_module);
            key->KeyNumber = int(row.value);
            key->Title = QStringLiteral("Function Key %1").arg(row.value);
            TPepItem item;
            item.Name = key->Title;
            item.FunctionKey = key;
            m_items.append(item);
            keys.insert(key->KeyNumber);
        } else if (!row.function && !codes.contains(row.value)) {
            m_items.append(PluItem(QStringLiteral("Item Code %1").arg(row.value), row.value));
            codes.insert(row.value);
        }
    }
}

// The maps hold positions in the list, so they are rebuilt from nothing after sorting. When
// several entries carry the same number, the first in the sorted order is kept.
void TKbdLayoutItems::Sort()
{
    SortPepItems(m_items);
    m_byKeyNumber.clear();
    m_byCode.clear();
    m_undefined = -1;
    for (int i = 0; i < m_items.size(); ++i) {
        const TPepItem &item = m_items[i];
        if (item.isFunctionKey()) {
            if (!m_byKeyNumber.contains(item.FunctionKey->KeyNumber))
                m_byKeyNumber.insert(item.FunctionKey->KeyNumber, i);
        } else if (!m_byCode.contains(item.PLU.Code)) {
            m_byCode.insert(item.PLU.Code, i);
        }
        // A function key titled "Undefined" is passed over, since the fallback has to be an entry
        // with a code.
        if (!item.isFunctionKey() && item.Name == Undefined && m_undefined < 0)
            m_undefined = i;
    }
}

// A number that no entry carries gives m_undefined. Before Sort has run, the maps are empty and
// the result is -1.
int TKbdLayoutItems::IndexOf(bool function, qint64 value) const
{
    // The first entry in list order.
    return function ? m_byKeyNumber.value(int(value), m_undefined) : m_byCode.value(value, m_undefined);
}

// Goes by the title, not by the key number, and falls back to "Undefined" when the register has no
// such key.
int TKbdLayoutItems::InactiveIndex() const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items[i].isFunctionKey() && m_items[i].Name == Inactive)
            return i;
    return m_undefined;
}

// Gives 120 buttons however few rows there are, because Rows later takes the key number from the
// place in the list.
TButtonList TKbdLayoutItems::Buttons(const QMap<int, KeyRow> &rows) const
{
    TButtonList buttons;
    buttons.reserve(kwa::kbd::KeysPerLevel);
    for (int position = 1; position <= kwa::kbd::KeysPerLevel; ++position) {
        TButtonProps button;
        button.Position = position;
        const auto found = rows.constFind(position);
        if (found == rows.constEnd()) {
            // The rest of this button stays at its defaults. Rows makes a row of it as well, which
            // WriteLevel skips because the table has no such key.
            button.Title = Unused;
            buttons.append(button);
            continue;
        }
        const KeyRow &row = *found;
        button.ItemIndex = IndexOf(row.function, row.value);
        // A null title shows the item's name, EmptyTitle leaves the title as it was constructed,
        // and other text is taken as it is. Once written back, a name shown for a null title is
        // stored as text.
        if (!row.title)
            button.Title = button.ItemIndex >= 0 ? m_items[button.ItemIndex].Name : QString();
        else if (*row.title != kwa::kbd::EmptyTitle)
            button.Title = *row.title;
        button.BtnType = row.btnType;
        button.Color = int(row.color);
        button.Font.Name = row.fontName;
        button.Font.Size = row.fontSize;
        button.Font.Color = int(row.fontColor);
        button.Font.Bold = row.fontBold;
        button.Font.Italic = row.fontItalic;
        button.Font.Underline = row.fontUnderline;
        button.Font.StrikeOut = row.fontStrikeOut;
        if (!row.picture.isNull()) {
            button.Picture = ImageOf(row.picture);
            button.HasPicture = !button.Picture.isNull();
        }
        buttons.append(button);
    }
    return buttons;
}

// The reverse of Buttons. Entry 0 becomes key 1 and Position is not read, so the designer has to
// keep the list in order.
QList<KeyRow> TKbdLayoutItems::Rows(const TButtonList &buttons) const
{
    QList<KeyRow> rows;
    rows.reserve(buttons.size());
    for (int i = 0; i < buttons.size(); ++i) {
        const TButtonProps &button = buttons[i];
        KeyRow row;
        row.keyNumber = i + 1;
        // An empty title must not be stored as null, or the item's name would appear on the cap at
        // the next reading.
        row.title = button.Title.isEmpty() ? kwa::kbd::EmptyTitle : button.Title;
        int index = button.ItemIndex;
        // A button without a valid item becomes "Inactive", or "Undefined" if there is no such
        // key. With neither, the row keeps function false and value 0, which is how "Undefined" is
        // stored.
        if (index < 0 || index >= m_items.size())
            index = InactiveIndex();
        if (index >= 0) {
            const TPepItem &item = m_items[index];
            row.function = item.isFunctionKey();
            row.value = item.isFunctionKey() ? item.FunctionKey->KeyNumber : item.PLU.Code;
        }
        row.btnType = button.BtnType;
        row.color = button.Color;
        row.fontName = button.Font.Name;
        row.fontColor = button.Font.Color;
        row.fontSize = button.Font.Size;
        row.fontBold = button.Font.Bold;
        row.fontItalic = button.Font.Italic;
        row.fontUnderline = button.Font.Underline;
        row.fontStrikeOut = button.Font.StrikeOut;
        // Otherwise the row's picture stays null, and writing the row clears the field.
        if (button.HasPicture && !button.Picture.isNull())
            row.picture = BitmapOf(button.Picture);
        rows.append(row);
    }
    return rows;
}

// --- The window ------------------------------------------------------------------

TfrmEcrPrgKwa3000KbdLayout::TfrmEcrPrgKwa3000KbdLayout(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000KbdLayout"));
    auto *levels = new QWidget(BodyWidget());
    auto *row = new QHBoxLayout(levels);
    row->setContentsMargins(0, 0, 0, 0);
    // One group, so that the arrow keys go along the levels.
    auto *group = new QButtonGroup(levels);
    group->setExclusive(false);
    for (int i = 0; i < kwa::kbd::Levels; ++i) {
        auto *button = new QPushButton(QStringLiteral("Level %1").arg(i + 1), levels);
        // btnLevel1Click reads the level back from this name, so the prefix and the number have to
        // keep this form.
        button->setObjectName(QStringLiteral("btnLevel%1").arg(i + 1));
        connect(button, &QPushButton::clicked, this, [this, button] { btnLevel1Click(button); });
        row->addWidget(button);
        group->addButton(button);
        btnLevel[size_t(i)] = button;
    }
    Body()->addRow(levels);
    // The window opens on the first level: Space and Enter run its designer.
    btnLevel[0]->setFocus();
    PEP1 = new TPEP(this);
    PEP1->setObjectName(QStringLiteral("PEP1"));
    // The grid of 10 x 12 matches the 120 buttons of a level. editLevel reaches the designer
    // through this function alone and does nothing while it is empty.
    RunDesigner = [this](TButtonList &buttons, const TPepItemList &items) {
        PEP1->Execute(false, kwa::kbd::Columns, kwa::kbd::Rows, 0, 0, 0.75, 0.625, 0.03, 0.03, 0, false, buttons,
            items, false, false);
    };
}

void TfrmEcrPrgKwa3000KbdLayout::FormActivate() { }

void TfrmEcrPrgKwa3000KbdLayout::btnOKClick(QObject *)
{
    // Nothing is left to save here: each level was written when its designer returned.
    done(QDialog::Accepted);
}

void TfrmEcrPrgKwa3000KbdLayout::btnLevel1Click(QObject *sender)
{
    const QString name = sender ? sender->objectName() : QString();
    bool ok = false;
    // Eight is the length of the prefix: "btnLevel3" leaves "3", so level 3. Another name leaves
    // ok false, and the click has no effect.
    const int level = name.startsWith(QLatin1String("btnLevel")) ? name.mid(8).toInt(&ok) : 0;
    if (!ok || level < 1 || level > kwa::kbd::Levels)
        return;
    try {
        editLevel(level);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
}

void TfrmEcrPrgKwa3000KbdLayout::editLevel(int level)
{
    if (!tblToUse || !RunDesigner)
        return;
    if (!tblToUse->isOpen())
        tblToUse->open();
    // A pending edit is finished first, because reading and writing the level move the table from
    // row to row.
    PostIfEditing();
    // Has to outlive the designer: the entries point to function keys of its module, and Rows
    // looks up the buttons' indexes in this same list.
    TKbdLayoutItems items(Prg);
    const QMap<int, KeyRow> rows = kwa::kbd::ReadLevel(*tblToUse, level);
    items.AddStored(rows);
    items.Sort();
    TButtonList buttons = items.Buttons(rows);
    RunDesigner(buttons, items.Items());
    // RunDesigner returns no result, so the level is written after every run that does not throw,
    // changed or not.
    kwa::kbd::WriteLevel(*tblToUse, level, items.Rows(buttons));
}

void RegisterKbdLayoutWindow()
{
    RegisterPrgWindow<TfrmEcrPrgKwa3000KbdLayout>(QStringLiteral("TfrmEcrPrgKwa3000KbdLayout"));
}
