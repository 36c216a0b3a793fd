#include "platform/db/table.h"
#include "programming/kwa3000_keyboard.h"
#include "programming_ui/frm_ecr_prg_kwa3000_kbd_layout.h"
#include "programming_ui/pep_designer.h"
#include "programming_ui/pep_dialogs.h"
#include "programming_ui/program_windows.h"
#include "tests/programming/program_link_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The keyboard layout window over real 600-row tables, with the designer
// replaced by a function that reads and changes the button list as the user
// would: the item list, every field of a level through an unchanged run,
// what the designer's changes store, stored functions without an entry, a
// level with missing rows, and the keyboard sent to the register simulator
// and received back.

namespace {

const QString V0222 = QStringLiteral("tEcrKwa3000V0222");
const QString V0224 = QStringLiteral("tEcrKwa3000V0224");
const QString V0403 = QStringLiteral("tEcrKwa3000V0403");
const QString Title = QStringLiteral("Title");
const QString Picture = QStringLiteral("Picture");

using Designer = std::function<void(TButtonList &, const TPepItemList &)>;

QByteArray Bitmap(QRgb color, int width = 6, int height = 4)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// An item-list entry as offered; the list's function keys live only while
// the designer runs.
struct Offered
{
    QString name;
    bool function = false;
    int number = 0; // key number or code
};

int ItemNamed(const TPepItemList &items, const QString &name)
{
    const int index = IndexOfPepItem(items, name);
    EXPECT_GE(index, 0) << name.toStdString();
    return index;
}

class KbdLayoutWindowTest : public ProgramLinkTest
{
public:
    static void SetUpTestSuite()
    {
        ProgramLinkTest::SetUpTestSuite();
        RegisterProgramWindows();
    }

    void TearDown() override
    {
        window.reset();
        if (table)
            table->close();
        table = nullptr;
        layout.reset();
        ProgramLinkTest::TearDown();
    }

    // The keyboard layout data of a register: no firmware makes it, a stored
    // object of its class does.
    tEcrPrg &Layout(tEcr &ecr)
    {
        std::unique_ptr<TObject> made
            = StreamableClassByName(QStringLiteral("tEcrPrgKwa3000KbdLayout")).CreateBlank();
        layout.reset(dynamic_cast<tEcrPrg *>(made.release()));
        layout->SetOwner(&ecr);
        return *layout;
    }

    // The register's PLUs (memory number, code, descriptor or null) and
    // lookups (code, descriptor or null).
    void Items(tEcr &ecr, const QList<QVariantList> &plus, const QList<QVariantList> &lookups)
    {
        QList<QVariantMap> rows;
        for (const QVariantList &plu : plus)
            rows.append({{QStringLiteral("Memory Number"), plu[0]}, {QStringLiteral("PluCode"), plu[1]},
                {QStringLiteral("Descriptor"), plu[2]}});
        SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU")), rows);
        rows.clear();
        for (const QVariantList &lookup : lookups)
            rows.append({{QStringLiteral("PluCode"), lookup[0]}, {QStringLiteral("Descriptor"), lookup[1]}});
        SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")), rows);
    }

    // Changes fields of the row of a level and key.
    static void EditKey(tEcrPrg &prg, int level, int key, const QVariantMap &values)
    {
        kwa::db::Table *t = nullptr;
        prg.OpenTable(t);
        ASSERT_TRUE(t->locate(QStringList {QStringLiteral("Level"), QStringLiteral("Key Number")},
            QVariantList {level, key}));
        t->edit();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            t->fieldByName(it.key()).setValue(it.value());
        t->post();
        t->close();
    }

    static QVariantMap Key(const QList<QVariantMap> &rows, int level, int key)
    {
        return rows.value((level - 1) * 120 + key - 1);
    }

    TfrmEcrPrgKwa3000KbdLayout &Open(tEcrPrg &prg)
    {
        prg.OpenTable(table);
        window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
        if (!window)
            throw Exception(QStringLiteral("no window ") + prg.MaintFormClass().Name());
        window->show();
        auto *w = dynamic_cast<TfrmEcrPrgKwa3000KbdLayout *>(window.get());
        if (!w)
            throw Exception(QStringLiteral("window of another class: ") + window->metaObject()->className());
        return *w;
    }

    void Close()
    {
        window.reset();
        table->close();
        table = nullptr;
    }

    // Clicks the level's button with the designer replaced; the list and the
    // items it was given are kept.
    void RunLevel(int level, const Designer &edit = {})
    {
        auto *w = dynamic_cast<TfrmEcrPrgKwa3000KbdLayout *>(window.get());
        ASSERT_NE(w, nullptr);
        w->RunDesigner = [this, edit](TButtonList &list, const TPepItemList &items) {
            given = list;
            offered.clear();
            for (const TPepItem &item : items)
                offered.append({item.Name, item.isFunctionKey(),
                    item.isFunctionKey() ? item.FunctionKey->KeyNumber : item.PLU.Code});
            if (edit)
                edit(list, items);
        };
        w->findChild<QPushButton *>(QStringLiteral("btnLevel%1").arg(level))->click();
    }

    std::unique_ptr<tEcrPrg> layout;
    std::unique_ptr<TFrmEcrPrgMnt> window;
    kwa::db::Table *table = nullptr;
    TButtonList given;
    QList<Offered> offered;
    int Offer(const QString &name) const
    {
        for (int i = 0; i < offered.size(); ++i)
            if (offered[i].name == name)
                return i;
        ADD_FAILURE() << "not offered: " << name.toStdString();
        return -1;
    }
};

TEST_F(KbdLayoutWindowTest, ItemListByFirmwareAndItemTables)
{
    struct Case
    {
        QString firmware;
        bool quit;
    };
    for (const Case &c : {Case {V0222, false}, Case {V0224, true}}) {
        SCOPED_TRACE(c.firmware.toStdString());
        tEcr &ecr = Driver(c.firmware);
        Items(ecr, {{1, 101, QStringLiteral("cola")}, {15, 115, QVariant()}},
            {{7, QVariant()}, {8, QStringLiteral("Soups")}});
        Open(Layout(ecr));
        RunLevel(1);
        QStringList names;
        for (const Offered &item : offered)
            names.append(item.name);
        EXPECT_EQ(names.contains(QStringLiteral("Quit")), c.quit);
        QStringList sorted = names;
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        EXPECT_EQ(names, sorted);
        struct Entry
        {
            const char *name;
            int code;
        };
        for (const Entry &e : {Entry {"Undefined", 0}, Entry {"PLU - cola", 101}, Entry {"PLU 15", 115},
                 Entry {"Lookup 7", 999007}, Entry {"Lookup - Soups", 999008}}) {
            const int index = Offer(QLatin1String(e.name));
            ASSERT_GE(index, 0);
            EXPECT_FALSE(offered[index].function) << e.name;
            EXPECT_EQ(offered[index].number, e.code) << e.name;
        }
        const int inactive = Offer(QStringLiteral("Inactive"));
        ASSERT_GE(inactive, 0);
        EXPECT_TRUE(offered[inactive].function);
        EXPECT_EQ(offered[inactive].number, 12);
        Close();
        layout.reset();
    }
}

// Every field of every key of a level goes through an unchanged designer run
// as it was; a null title is shown as the item's name and stored as such;
// the other levels are not touched.
TEST_F(KbdLayoutWindowTest, UnchangedLevelKeepsEveryField)
{
    tEcr &ecr = Driver(V0224);
    Items(ecr, {{1, 101, QStringLiteral("Cola")}, {15, 115, QVariant()}}, {{7, QVariant()}});
    tEcrPrg &prg = Layout(ecr);
    const QByteArray red = Bitmap(qRgb(200, 0, 0));
    const QByteArray blue = Bitmap(qRgb(0, 0, 200), 3, 9);
    struct KeyCase
    {
        int key;
        QVariantMap values;
        QString shown; // the title the designer gets
    };
    const QList<KeyCase> keys = {
        {1, {{"Function", true}, {"Value", 113}, {"Title", QVariant()}, {"Color", 0x02FF0000}, {"FontBold", true}},
            QStringLiteral("Cash 1")},
        {2, {{"Function", false}, {"Value", 101}, {"Title", QStringLiteral("\x01")}, {"FontItalic", true},
                {"FontUnderline", true}, {"Picture", red}},
            QString()},
        {3, {{"Function", false}, {"Value", 999007}, {"Title", QStringLiteral("Soup")}, {"FontStrikeOut", true},
                {"FontName", QStringLiteral("Courier New")}, {"FontSize", 14}, {"FontColor", 0x0000FF},
                {"BtnType", 2}, {"Picture", blue}},
            QStringLiteral("Soup")},
        {4, {{"Function", false}, {"Value", 115}, {"Title", QVariant()}}, QStringLiteral("PLU 15")},
        {5, {{"Function", true}, {"Value", 291}, {"Title", QVariant()}, {"BtnType", -1}}, QStringLiteral("Quit")},
        {13, {{"Function", false}, {"Value", 999007}, {"Title", QStringLiteral("second key")}, {"BtnType", -1}},
            QStringLiteral("second key")},
    };
    for (const KeyCase &k : keys)
        EditKey(prg, 2, k.key, k.values);
    const QList<QVariantMap> before = Rows(prg);

    Open(prg);
    RunLevel(2);
    ASSERT_EQ(given.size(), 120);
    for (const KeyCase &k : keys) {
        SCOPED_TRACE(k.key);
        const TButtonProps &b = given[k.key - 1];
        EXPECT_EQ(b.Title, k.shown);
        EXPECT_EQ(b.Position, k.key);
        EXPECT_EQ(offered.value(b.ItemIndex).function, k.values["Function"].toBool());
        EXPECT_EQ(b.HasPicture, k.values.contains("Picture"));
    }
    EXPECT_EQ(given[1].Picture.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(given[2].Font.Name, QStringLiteral("Courier New"));
    EXPECT_EQ(given[2].Font.Size, 14);
    EXPECT_EQ(given[2].BtnType, 2);
    EXPECT_TRUE(given[0].Font.Bold && given[1].Font.Italic && given[1].Font.Underline && given[2].Font.StrikeOut);

    const QList<QVariantMap> after = Rows(prg);
    ASSERT_EQ(after.size(), 600);
    for (int i = 0; i < 600; ++i) {
        QVariantMap expected = before[i];
        // A null title of the level is stored as the name it was shown with.
        if (i / 120 == 1 && expected[Title].isNull())
            expected[Title] = given[i % 120].Title;
        EXPECT_EQ(after[i], expected) << "level " << i / 120 + 1 << " key " << i % 120 + 1;
    }
    EXPECT_EQ(Key(after, 2, 1)[Title].toString(), QStringLiteral("Cash 1"));
    EXPECT_EQ(Key(after, 2, 4)[Title].toString(), QStringLiteral("PLU 15"));
    EXPECT_EQ(Key(after, 2, 2)[Picture].toByteArray(), red);
    EXPECT_EQ(Key(after, 2, 3)[Picture].toByteArray(), blue);
}

// What the designer gives back is stored, and shown so when reopened: a dual
// cap as its own row and a "second key" row, a cleared title, a removed
// picture, an empty position.
TEST_F(KbdLayoutWindowTest, DesignerChangesAreStored)
{
    tEcr &ecr = Driver(V0224);
    Items(ecr, {{1, 101, QStringLiteral("Cola")}}, {});
    tEcrPrg &prg = Layout(ecr);
    EditKey(prg, 1, 4, {{"Picture", Bitmap(qRgb(0, 200, 0))}});
    Open(prg);
    RunLevel(1, [](TButtonList &list, const TPepItemList &items) {
        const int cash = ItemNamed(items, QStringLiteral("Cash 1"));
        list[0].BtnType = btDualHorizontal;
        list[0].ItemIndex = cash;
        list[0].Title = QStringLiteral("CASH");
        list[1] = TButtonProps {};
        list[1].Title = QStringLiteral("second key");
        list[1].ItemIndex = cash;
        list[1].OwnerItem = cash;
        list[1].Position = 2;
        list[2].Title.clear();
        list[2].ItemIndex = ItemNamed(items, QStringLiteral("PLU - Cola"));
        list[3].HasPicture = false;
        list[3].Picture = QImage();
        list[4] = TButtonProps {};
        list[4].Title = QStringLiteral("Unused");
        list[4].Position = 5;
    });
    const QList<QVariantMap> rows = Rows(prg);
    struct Expected
    {
        int key;
        bool function;
        int value;
        int btnType;
        QVariant title;
    };
    for (const Expected &e : {Expected {1, true, 113, 1, QStringLiteral("CASH")},
             Expected {2, true, 113, -1, QStringLiteral("second key")},
             Expected {3, false, 101, 0, QStringLiteral("\x01")}, Expected {5, true, 12, -1, QStringLiteral("Unused")}}) {
        const QVariantMap row = Key(rows, 1, e.key);
        EXPECT_EQ(row["Function"].toBool(), e.function) << e.key;
        EXPECT_EQ(row["Value"].toInt(), e.value) << e.key;
        EXPECT_EQ(row["BtnType"].toInt(), e.btnType) << e.key;
        EXPECT_EQ(row[Title], e.title) << e.key;
    }
    EXPECT_TRUE(Key(rows, 1, 4)[Picture].isNull());

    RunLevel(1);
    EXPECT_EQ(given[2].Title, QString());
    EXPECT_FALSE(given[3].HasPicture);
    EXPECT_EQ(given[0].BtnType, btDualHorizontal);
    EXPECT_EQ(given[1].BtnType, btNone);
}

// What the designer leaves in the table (a cleared title, a full one of 50
// characters with the export's separators in it, the name of an item whose
// descriptor the register sent with a control character) goes out by the
// window's Export and comes back by its Import unchanged, in both keyboard
// tables; the titles never reach the register: the blocks sent are those of
// the keys alone.
TEST_F(KbdLayoutWindowTest, ClearedAndFullTitlesComeBackFromTheExport)
{
    tEcr &ecr = Driver(V0403);
    const QString cola = QStringLiteral("Co\x1B" "la\x7F");
    Items(ecr, {{1, 101, cola}}, {});
    const QString full = QStringLiteral("A,\"B\" <C> \u20AC\u00FF").leftJustified(50, QLatin1Char('x'));
    ASSERT_EQ(full.size(), 50);
    for (tEcrPrg *prg : {&Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd")), &Layout(ecr)}) {
        SCOPED_TRACE(prg->ClassName().toStdString());
        const QList<QByteArray> keysAlone = Send(*prg);
        auto &w = Open(*prg);
        RunLevel(1, [&](TButtonList &list, const TPepItemList &items) {
            list[0].Title.clear();
            list[1].Title = full;
            list[2].ItemIndex = ItemNamed(items, QStringLiteral("PLU - ") + cola);
            list[2].Title = items[list[2].ItemIndex].Name;
        });
        const QList<QVariantMap> designed = Rows(*prg);
        EXPECT_EQ(Key(designed, 1, 1)[Title], QVariant(QStringLiteral("\x01")));
        EXPECT_EQ(Key(designed, 1, 2)[Title], QVariant(full));
        EXPECT_EQ(Key(designed, 1, 3)[Title], QVariant(QStringLiteral("PLU - ") + cola));
        const QList<QByteArray> designedKeys = Send(*prg);
        const qsizetype said = answers.messages().size();
        w.ExportTable();
        w.ImportTable(QStringLiteral("Import failed"));
        const QStringList told = answers.messages().mid(said);
        ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("Data exported to "))) << told[0].toStdString();
        Close();
        EXPECT_EQ(Rows(*prg), designed);
        const QList<QByteArray> imported = Send(*prg);
        EXPECT_EQ(imported, designedKeys);
        // Keys 1 and 2 kept their functions; key 3 is the item 101.
        ASSERT_FALSE(imported.isEmpty());
        EXPECT_EQ(imported[0].mid(2, 6), keysAlone.value(0).mid(2, 6));
        EXPECT_EQ(imported[0].mid(8, 3).toHex(), QByteArray("000101"));
    }
}

// A key whose stored function no entry carries keeps it through a run.
TEST_F(KbdLayoutWindowTest, StoredFunctionWithoutEntryIsKept)
{
    tEcr &ecr = Driver(V0222);
    tEcrPrg &prg = Layout(ecr);
    struct KeyCase
    {
        int key;
        bool function;
        int value;
        const char *name;
    };
    const QList<KeyCase> keys = {{1, true, 20, "Function Key 20"}, {2, false, 4711, "Item Code 4711"},
        {3, true, 291, "Function Key 291"}}; // no "Quit" before 2.23
    for (const KeyCase &k : keys)
        EditKey(prg, 3, k.key, {{"Function", k.function}, {"Value", k.value}});
    Open(prg);
    RunLevel(3);
    const QList<QVariantMap> rows = Rows(prg);
    for (const KeyCase &k : keys) {
        EXPECT_EQ(given[k.key - 1].Title, QLatin1String(k.name));
        EXPECT_EQ(Key(rows, 3, k.key)["Function"].toBool(), k.function) << k.key;
        EXPECT_EQ(Key(rows, 3, k.key)["Value"].toInt(), k.value) << k.key;
    }
}

// Rows are found by key number: a missing key is an empty position and is
// not written; nothing spills into the next level; a level without rows is
// not written at all.
TEST_F(KbdLayoutWindowTest, MissingRowsKeepTheirPlaces)
{
    tEcr &ecr = Driver(V0403);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd"));
    {
        kwa::db::Table *t = nullptr;
        prg.OpenTable(t);
        ASSERT_TRUE(t->locate(QStringList {QStringLiteral("Level"), QStringLiteral("Key Number")}, QVariantList {3, 5}));
        t->deleteRecord();
        while (t->locate(QStringLiteral("Level"), 4))
            t->deleteRecord();
        t->close();
    }
    const QList<QVariantMap> before = Rows(prg);
    ASSERT_EQ(before.size(), 600 - 121);

    Open(prg);
    const Designer titled = [](TButtonList &list, const TPepItemList &) {
        for (TButtonProps &b : list)
            b.Title = QStringLiteral("L");
    };
    RunLevel(3, titled);
    EXPECT_EQ(given[4].BtnType, btNone);
    EXPECT_EQ(given[4].Title, QStringLiteral("Unused"));
    RunLevel(4, titled);
    EXPECT_EQ(given.size(), 120);

    const QList<QVariantMap> after = Rows(prg);
    ASSERT_EQ(after.size(), before.size());
    for (int i = 0; i < after.size(); ++i) {
        QVariantMap expected = before[i];
        if (expected["Level"].toInt() == 3)
            expected[Title] = QStringLiteral("L");
        EXPECT_EQ(after[i], expected) << i;
    }
}

// The real designer on the level: it gets the keyboard's grid and caps; a
// cap deleted and another moved onto its place are stored.
TEST_F(KbdLayoutWindowTest, RealDesignerEditsTheLevel)
{
    tEcr &ecr = Driver(V0224);
    tEcrPrg &prg = Layout(ecr);
    EditKey(prg, 1, 1, {{"Function", true}, {"Value", 113}, {"Title", QStringLiteral("CASH")},
                           {"Picture", Bitmap(qRgb(0, 0, 99))}});
    auto &w = Open(prg);
    int caps = -1;
    QSize cell;
    w.PEP1->OnShown = [&](TKeyboard &designer) {
        TPepGrid *grid = designer.Grid();
        caps = int(grid->Caps().size());
        cell = {designer.BaseCellWidth(), designer.BaseCellHeight()};
        designer.SelectCap(grid->CapAt(1, 0));
        designer.Delete1Click();
        designer.BtnDragDrop(grid->CapAt(0, 0), 1, 0);
        designer.done(QDialog::Accepted);
    };
    w.btnLevel[0]->click();
    EXPECT_EQ(caps, 120);
    EXPECT_EQ(cell, QSize(50, 42));
    const QList<QVariantMap> rows = Rows(prg);
    const QVariantMap empty = Key(rows, 1, 1);
    EXPECT_EQ(empty["Value"].toInt(), 12);
    EXPECT_EQ(empty["BtnType"].toInt(), -1);
    EXPECT_EQ(empty[Title].toString(), QStringLiteral("Unused"));
    EXPECT_TRUE(empty[Picture].isNull());
    const QVariantMap moved = Key(rows, 1, 2);
    EXPECT_TRUE(moved["Function"].toBool());
    EXPECT_EQ(moved["Value"].toInt(), 113);
    EXPECT_EQ(moved["BtnType"].toInt(), 0);
    EXPECT_EQ(moved[Title].toString(), QStringLiteral("CASH"));
    EXPECT_EQ(QImage::fromData(moved[Picture].toByteArray()).pixel(1, 1), qRgb(0, 0, 99));
}

// Maintaining either table opens the window modally (no "Not Implemented");
// a level runs inside it and OK closes it.
TEST_F(KbdLayoutWindowTest, MaintainOpensTheWindowOfBothTables)
{
    tEcr &ecr = Driver(V0403);
    for (tEcrPrg *prg : {&Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd")), &Layout(ecr)}) {
        SCOPED_TRACE(prg->PrgName().toStdString());
        QString caption;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&]() {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *window = dynamic_cast<TfrmEcrPrgKwa3000KbdLayout *>(w);
                if (!window || !window->isVisible())
                    continue;
                poll.stop();
                caption = window->windowTitle();
                window->RunDesigner = [](TButtonList &list, const TPepItemList &) {
                    list[119].Title = QStringLiteral("LAST");
                };
                window->btnLevel[4]->click();
                window->btnOK->click();
            }
        });
        poll.start(10);
        prg->Maintain();
        EXPECT_EQ(caption, prg->PrgName());
        EXPECT_EQ(Rows(*prg).value(599)[Title].toString(), QStringLiteral("LAST"));
    }
    EXPECT_FALSE(answers.messages().contains(QStringLiteral("Not Implemented")));
}

// A picture with transparent parts keeps its look through a save and a
// reopening: the cap's colour shows behind it.
// The window opens with the focus on its first level, so that Space and
// Enter run the designer of "Level 1" instead of closing the window, and
// the arrow keys go along the levels.
TEST_F(KbdLayoutWindowTest, OpensWithTheFocusOnTheFirstLevel)
{
    tEcr &ecr = Driver(V0224);
    auto &w = Open(Layout(ecr));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_EQ(QApplication::focusWidget(), w.btnLevel[0]);
    int runs = 0;
    w.RunDesigner = [&](TButtonList &, const TPepItemList &) { ++runs; };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(w.isVisible());
    if (QApplication::activeWindow() != &w) {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), w.btnLevel[1]);
}

TEST_F(KbdLayoutWindowTest, TransparentPictureKeepsItsLook)
{
    tEcr &ecr = Driver(V0224);
    tEcrPrg &prg = Layout(ecr);
    QTemporaryDir dir;
    const QString icon = dir.filePath(QStringLiteral("key.png"));
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 6; y < 10; ++y)
        for (int x = 6; x < 10; ++x)
            image.setPixel(x, y, qRgba(200, 0, 0, 255));
    ASSERT_TRUE(image.save(icon, "PNG"));
    constexpr int green = 0x00C000; // 0x00BBGGRR
    auto &w = Open(prg);
    w.PEP1->OnShown = [&](TKeyboard &designer) {
        designer.ExecDialog = [&](QDialog &dialog) {
            auto &d = dynamic_cast<TButtonType &>(dialog);
            d.SetColor(green);
            answers.answerFile(icon);
            d.btnIcon->click();
            return int(QDialog::Accepted);
        };
        designer.SelectCap(designer.Grid()->CapAt(0, 0));
        designer.ShowModify1Click();
        designer.done(QDialog::Accepted);
    };
    w.btnLevel[0]->click();
    QImage shown;
    QImage title;
    w.PEP1->OnShown = [&](TKeyboard &designer) {
        TPepBtn *cap = designer.Grid()->CapAt(0, 0);
        ASSERT_TRUE(cap && cap->HasPicture);
        shown = cap->grab().toImage();
        title = cap->Label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        designer.done(QDialog::Rejected);
    };
    w.btnLevel[0]->click();
    ASSERT_FALSE(shown.isNull());
    ASSERT_EQ(title.size(), shown.size());
    // The picture fills the cap: its red square is the middle quarter of
    // each side, the rest transparent. Read where the title puts no ink,
    // whichever font draws it.
    const QRect square(QPoint(shown.width() * 6 / 16 + 1, shown.height() * 6 / 16 + 1),
        QPoint(shown.width() * 10 / 16 - 2, shown.height() * 10 / 16 - 2));
    const QRect corner(4, 4, shown.width() / 4 - 4, shown.height() / 4 - 4);
    for (const auto &[area, colour] : {std::pair {square, QColor(200, 0, 0)}, std::pair {corner, QColor(0, 192, 0)}}) {
        int read = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qAlpha(title.pixel(x, y)) != 0)
                    continue;
                ++read;
                ASSERT_EQ(QColor(shown.pixel(x, y)), colour) << x << "," << y;
            }
        EXPECT_GT(read, area.width() * area.height() / 4) << "the title covers the picture";
    }
}

// A level laid out in the designer, sent to the register simulator, received
// back and reopened: the register gets the keys' functions; before the
// receive the designer shows the same layout, after it the plain layout of
// the received keys (single caps named after their functions, in the colours
// of their kinds, without the designer's titles and pictures).
TEST_F(KbdLayoutWindowTest, LevelSentReceivedAndReopened)
{
    tEcr &ecr = Driver(V0403);
    Items(ecr, {{1, 123456, QStringLiteral("Cola")}}, {{7, QStringLiteral("Soups")}});
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000Kbrd"));
    auto &w = Open(prg);

    // Level 2: a double cap "CASH" with a picture on keys 1 and 2, Cola on 3,
    // Soups on 4, key 5 left empty.
    QTemporaryDir dir;
    const QString cashPicture = dir.filePath(QStringLiteral("cash.bmp"));
    {
        QImage picture(6, 4, QImage::Format_RGB32);
        picture.fill(qRgb(9, 9, 9));
        ASSERT_TRUE(picture.save(cashPicture, "BMP"));
    }
    w.PEP1->OnShown = [&](TKeyboard &designer) {
        TPepGrid *grid = designer.Grid();
        for (int col : {1, 4}) {
            designer.SelectCap(grid->CapAt(col, 0));
            designer.Delete1Click();
        }
        auto modify = [&](int col, const std::function<void(TButtonType &)> &change) {
            designer.ExecDialog = [change](QDialog &dialog) {
                change(dynamic_cast<TButtonType &>(dialog));
                return int(QDialog::Accepted);
            };
            designer.SelectCap(grid->CapAt(col, 0));
            designer.ShowModify1Click();
        };
        modify(0, [&](TButtonType &d) {
            d.edtTitle->setText(QStringLiteral("CASH"));
            d.cbxFunctions->setCurrentIndex(d.cbxFunctions->findText(QStringLiteral("Cash 1")));
            d.cbxBtnType->setCurrentIndex(btDualHorizontal);
            answers.answerFile(cashPicture);
            d.btnIcon->click();
        });
        modify(2, [](TButtonType &d) {
            d.cbxFunctions->setCurrentIndex(d.cbxFunctions->findText(QStringLiteral("PLU - Cola")));
            d.edtTitle->setText(QStringLiteral("Cola"));
        });
        modify(3, [](TButtonType &d) {
            d.cbxFunctions->setCurrentIndex(d.cbxFunctions->findText(QStringLiteral("Lookup - Soups")));
            d.edtTitle->setText(QStringLiteral("Soups"));
        });
        designer.done(QDialog::Accepted);
    };
    w.btnLevel[1]->click();

    // What a reopening shows of the level's first row of keys: the cap at
    // each cell (its corner, shape and caption), picture and colour.
    struct Cap
    {
        QString caption;
        int btnType;
        bool picture;
        int color;
        bool operator==(const Cap &) const = default;
    };
    auto reopen = [&](TfrmEcrPrgKwa3000KbdLayout &win) {
        QList<std::optional<Cap>> caps;
        int placed = -1;
        win.PEP1->OnShown = [&](TKeyboard &designer) {
            QApplication::processEvents();
            placed = int(designer.Grid()->Caps().size());
            for (int col = 0; col < 5; ++col) {
                const TPepBtn *cap = designer.Grid()->CapAt(col, 0);
                if (cap && cap->Col == col)
                    caps.append(Cap {cap->Caption(), cap->BtnType, cap->HasPicture, cap->Color});
                else
                    caps.append(std::nullopt);
            }
            designer.done(QDialog::Rejected);
        };
        win.btnLevel[1]->click();
        return std::make_pair(placed, caps);
    };
    const int grey = 0x00808080;
    {
        const auto [placed, caps] = reopen(w);
        EXPECT_EQ(placed, 118);
        ASSERT_EQ(caps.size(), 5);
        EXPECT_EQ(caps[0], (Cap {QStringLiteral("CASH"), btDualHorizontal, true, grey}));
        EXPECT_FALSE(caps[1]);
        EXPECT_EQ(caps[2], (Cap {QStringLiteral("Cola"), btSingle, false, grey}));
        EXPECT_EQ(caps[3], (Cap {QStringLiteral("Soups"), btSingle, false, grey}));
        EXPECT_FALSE(caps[4]);
    }
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join('|').toStdString();
    Close();

    start(ecr);
    link->SendProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QByteArray> arrived = BlocksOf(QDir(simState).filePath(QStringLiteral("prg_02.blocks")));
    ASSERT_EQ(arrived.size(), 1);
    EXPECT_EQ(uint8_t(arrived[0][1]), 5);
    // Keys 1 to 5 of level 2: Cash 1 twice, Cola, Soups, Inactive.
    EXPECT_EQ(arrived[0].mid(2 + 3 * 120, 15).toHex(), QByteArray("ff0113ff0113123456999007ff0012"));

    link->GetProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QVariantMap> rows = Rows(prg);
    ASSERT_EQ(rows.size(), 600);
    for (int key = 1; key <= 5; ++key) {
        EXPECT_TRUE(Key(rows, 2, key)[Title].isNull()) << key;
        EXPECT_TRUE(Key(rows, 2, key)[Picture].isNull()) << key;
        EXPECT_EQ(Key(rows, 2, key)["BtnType"].toInt(), 0) << key;
    }

    const auto [placed, caps] = reopen(Open(prg));
    EXPECT_EQ(placed, 120);
    using kwa::prg::tEcrPrgKwa3000Kbrd;
    const int cash = int(tEcrPrgKwa3000Kbrd::KeyColor(true, 113));
    const int item = int(tEcrPrgKwa3000Kbrd::KeyColor(false, 0));
    const QList<std::optional<Cap>> plain = {Cap {QStringLiteral("Cash 1"), btSingle, false, cash},
        Cap {QStringLiteral("Cash 1"), btSingle, false, cash}, Cap {QStringLiteral("PLU - Cola"), btSingle, false, item},
        Cap {QStringLiteral("Lookup - Soups"), btSingle, false, item},
        Cap {QStringLiteral("Inactive"), btSingle, false, int(tEcrPrgKwa3000Kbrd::KeyColor(true, 12))}};
    EXPECT_EQ(caps, plain);
    EXPECT_TRUE(answers.messages().isEmpty()) << answers.messages().join('|').toStdString();
}

} // namespace
