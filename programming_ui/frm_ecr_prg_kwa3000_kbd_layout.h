#pragma once

#include "programming/kwa3000_fnct_kys.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "programming_ui/frm_ecr_prg_kwa3000_kbd_layout_rows.h"
#include "programming_ui/pep_class.h"

#include <QHash>
#include <QPushButton>

#include <array>
#include <functional>

// The keyboard layout window: the maintenance window of the keyboard layout
// table and of the keyboard table. Each of its buttons "Level 1" to "Level 5"
// builds the item list, turns the level's 120 rows into the designer's button
// list, runs the keyboard layout designer (TPEP) and writes the list back
// into the same rows.
//
// The table's fields per key: "Function" true makes "Value" a function key
// number, false a PLU code, a lookup code + 999000 or 0 ("Undefined");
// "BtnType" the cap's shape or -1 where no cap starts; "Title" the cap's text
// (null: the item's name, the character 0x01: no text); the colour, the font
// and "Picture", the cap's picture as a bitmap image (null: none).
//
// Everything runs on the GUI thread. The designer runs with no transaction
// open; the level is written back in one short transaction afterwards.

// The functions a key may carry: the register's function keys (without
// "Quit" on firmware before "2.23"), "Undefined" (code 0), one entry per PLU
// ("PLU - " and its descriptor, or "PLU " and its memory number) and per
// lookup ("Lookup - " and its descriptor, or "Lookup " and its code; its code
// + 999000), sorted by name without regard to case.
//
// A key whose stored function is none of these (a function key number
// without a definition, an item whose PLU is not in the PLU table) gets an
// entry of its own ("Function Key 20", "Item Code 4711"), so that it keeps
// its function unless the user gives it another.
class TKbdLayoutItems
{
public:
    // The function keys, "Undefined" and the PLUs and lookups of the
    // program's register (none without one). Raises what opening those tables
    // raises.
    explicit TKbdLayoutItems(tEcrPrg *prg);

    // Entries for the rows' functions that no entry carries.
    void AddStored(const QMap<int, kwa::kbd::KeyRow> &rows);
    // Sorts the list; the entries' indexes hold from here on.
    void Sort();

    const TPepItemList &Items() const { return m_items; }
    // The entry of a stored function; "Undefined" when none carries it.
    int IndexOf(bool function, qint64 value) const;
    // The entry "Inactive" (function key 12).
    int InactiveIndex() const;

    // The button list of a level's rows, one entry per position 1 to 120 (an
    // empty position where a key has no row).
    TButtonList Buttons(const QMap<int, kwa::kbd::KeyRow> &rows) const;
    // The rows of a button list, in position order.
    QList<kwa::kbd::KeyRow> Rows(const TButtonList &buttons) const;

private:
    kwa::prg::TdmEcrPrgKwa3000FnctKys m_module;
    TPepItemList m_items;
    QHash<int, int> m_byKeyNumber;
    QHash<qint64, int> m_byCode;
    int m_undefined = -1;
};

class TfrmEcrPrgKwa3000KbdLayout : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000KbdLayout(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);

    std::array<QPushButton *, kwa::kbd::Levels> btnLevel {};
    TPEP *PEP1 = nullptr;

    // The five level buttons: the level from the clicked button's name
    // ("btnLevel1" to "btnLevel5").
    void btnLevel1Click(QObject *sender);
    // Closes the window.
    void btnOKClick(QObject *sender) override;
    // The window edits no row of its own: the table stays in browse mode.
    void FormActivate() override;

    // Runs the designer over a level's button list; by default PEP1 with the
    // register keyboard's grid (10 x 12 keys of 0.75 x 0.625 inch).
    std::function<void(TButtonList &buttons, const TPepItemList &items)> RunDesigner;

private:
    void editLevel(int level);
};

void RegisterKbdLayoutWindow();
