#pragma once

#include "platform/base/exception.h"
#include "platform/db/table.h"
#include "programming_ui/frm_ecr_prg_mnt.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/program_windows.h"
#include "registers/ecr_kwa3000.h"
#include "tests/programming/programming_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QList>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <QVariantMap>

#include <memory>

// The length limit of a number edit: none (QLineEdit's own), so that a digit
// typed or pasted past the register field is refused, never dropped.
constexpr int UncutLength = 32767;

// Types a text into an edit as the user does (replacing its text).
inline void TypeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The fields of the table's primary and unique indexes.
inline QStringList KeyFields(kwa::db::Table &table)
{
    QStringList key;
    for (const kwa::db::IndexDef &index : table.tableDef().indexes)
        if (index.options & (kwa::db::ixPrimary | kwa::db::ixUnique))
            key += index.fields;
    return key;
}

// An empty table gets three rows numbered 1 to 3 in its primary and unique
// keys, for the fills to fill.
inline void GiveThreeRows(kwa::db::Table &table)
{
    if (table.first())
        return;
    const QStringList key = KeyFields(table);
    for (int number = 1; number <= 3; ++number) {
        table.append();
        for (const QString &field : key)
            table.fieldByName(field).setAsInteger(number);
        table.post();
    }
}

// Program windows over real tables on the offscreen platform: the windows
// registered, a program's maintenance window opened as Maintain makes it
// (shown modelessly, so that the test can drive it), its record window opened
// from the grid's Detail button, and the table's rows read back through a
// cursor of their own (the window's table object stays open). The fixture
// stands on ProgrammingTest or on one of its descendants (the link tests').
template<class Base> class ProgramWindowTestOn : public Base
{
protected:
    static void SetUpTestSuite()
    {
        Base::SetUpTestSuite();
        RegisterProgramWindows();
    }

    void TearDown() override
    {
        window.reset();
        if (table)
            table->close();
        Base::TearDown();
    }

    template<class W = TFrmEcrPrgMntGrd> W &Open(tEcrPrg &prg)
    {
        prg.OpenTable(table);
        window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
        if (!window)
            throw Exception(QStringLiteral("no window ") + prg.MaintFormClass().Name());
        window->show();
        auto *w = dynamic_cast<W *>(window.get());
        if (!w)
            throw Exception(QStringLiteral("window of another class: ") + window->metaObject()->className());
        return *w;
    }

    // Every table of the firmware there, as a receive leaves them (the
    // windows that read other tables find them), with a register memory of a
    // few of each (the tables whose size goes by it hold rows).
    tEcr &PrepareFirmware(const TClassRef &firmware)
    {
        tEcr &ecr = this->Driver(firmware.Name());
        TMemAllocCopy &memory = dynamic_cast<tEcrKwa3000 &>(ecr).MemAllocCopy;
        for (int16_t *count :
            {&memory.PLU, &memory.PriceSchedule, &memory.CondimentTable, &memory.CondimentChain,
                &memory.Coupon, &memory.Employee, &memory.Cashier, &memory.ShiftInDay, &memory.TimePeriod,
                &memory.ProdMixGroup, &memory.ItemTrans, &memory.OrderTrack, &memory.InventoryRecipe,
                &memory.InventoryItems, &memory.DiscountCatagory, &memory.SpecItmStock})
            *count = 3;
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            prg->SetTablePrefix(firmware.Name());
            try {
                prg->OpenTable(table);
            } catch (const std::exception &) { }
            if (table)
                table->close();
            table = nullptr;
        }
        return ecr;
    }

    static void Activate(QWidget &w)
    {
        QApplication::setActiveWindow(&w);
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }

    // The program's maintenance window, or the record window its grid's
    // Detail opens; shown and active.
    TFrmEcrPrgMnt &OpenWindow(tEcrPrg &prg, bool detail)
    {
        if (!detail) {
            auto &w = Open<TFrmEcrPrgMnt>(prg);
            Activate(w);
            return w;
        }
        auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
        grid.btnDetailClick();
        TFrmEcrPrgMnt *w = grid.DetailWindow();
        if (!w)
            throw Exception(QStringLiteral("no record window"));
        Activate(*w);
        return *w;
    }

    template<class D> D &OpenDetail(tEcrPrg &prg)
    {
        auto &grid = Open<TFrmEcrPrgMntGrd>(prg);
        grid.btnDetailClick();
        auto *detail = dynamic_cast<D *>(grid.DetailWindow());
        if (!detail)
            throw Exception(QStringLiteral("no record window of the expected class"));
        return *detail;
    }

    QList<QVariantMap> Stored() const
    {
        kwa::db::Table cursor(table->database(), table->tableName());
        cursor.open();
        QList<QVariantMap> rows;
        for (bool more = cursor.first(); more; more = cursor.next()) {
            QVariantMap row;
            for (int i = 0; i < cursor.fieldCount(); ++i)
                row.insert(cursor.field(i).name(), cursor.field(i).value());
            rows.append(row);
        }
        return rows;
    }

    std::unique_ptr<TFrmEcrPrgMnt> window;
    kwa::db::Table *table = nullptr;
};

using ProgramWindowTest = ProgramWindowTestOn<ProgrammingTest>;
