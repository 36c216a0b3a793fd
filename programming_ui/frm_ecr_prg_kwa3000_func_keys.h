#pragma once

#include "platform/dataui/data_controls.h"
#include "programming/kwa3000_fnct_kys.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

#include <memory>

// The function key windows: the pick list of the 252 key definitions (the
// maintenance window of the function key table) and one editor per pattern.
//
// The pick list shows the definitions' titles in alphabetical order (case
// aside, as the function finder grids); OK or a
// double click opens the editor of the chosen key's pattern over the same
// table and stays open, so key after key can be edited.
//
// An editor edits the row of its key (its Tag), made when the table has
// none, and gives the row its own pattern as key type. Every editor but 4 and
// 10 shows the key number, the key type and (but 11) the descriptor, and (but
// 1) the manager flag; its other controls are a table over the row: bits of
// Flag1 or of a parameter byte, packed BCD numbers and list indexes in Params
// (FunctionKeyControl, the key type's parameters that import, restore and
// send judge too). Each number edit declares the number it writes and its
// limits (SetControlLimits), read from that one rule. The controls write
// into the row as the user works;
// OK posts it, Cancel drops every change, the key type included.
//
// Everything runs on the GUI thread.

// One control of an editor over the key's row: the parameter of the key
// type it edits (programming/kwa3000_fnct_kys.h).
using FunctionKeyControl = kwa::prg::FunctionKeyParam;

// The editor of one pattern; TfrmEcrPrgKwa3000FuncKeysPattern1 to 14 are
// this class made for each pattern.
class TfrmEcrPrgKwa3000FuncKeysPattern : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000FuncKeysPattern(int pattern, QWidget *owner, tEcrPrg *prg, kwa::db::Table *table,
        kwa::dataui::DataSource *source);

    int Pattern() const { return m_pattern; }
    // The controls of a pattern, as the editor lays them out.
    static const QList<FunctionKeyControl> &Controls(int pattern);

    kwa::dataui::DBText *lblKeyNumber = nullptr;
    kwa::dataui::DBText *lblKeyType = nullptr;
    kwa::dataui::DBEdit *edtDescriptor = nullptr;
    kwa::dataui::DBCheckBox *chkManager = nullptr;

    // Opening: the row of the key (made when missing) in edit mode with the
    // editor's pattern as key type; then the frame's activation.
    void FormActivate() override;
    void btnOKClick(QObject *sender) override;
    void btnCancelClick() override;

protected:
    // A Number over its most (its rule's highest): the message, and 0 in its
    // place. False then. It is the edit's leave-field check (AddExitCheck),
    // so OK, Export and Import run it too.
    bool CheckMost(kwa::dataui::DBBcdEdit *edit, const FunctionKeyControl &control);
    virtual bool StoreKey() { return true; }
    // True when opening the editor made the key's row (the table had none).
    bool MadeRow() const { return m_madeRow; }

private:
    bool openRow();

    int m_pattern;
    bool m_opened = false;
    bool m_madeRow = false;
};

// The Table Look Up editor: in PLU mode ("PLU Key" checked) seven item codes
// with the item's descriptor beside each; in function mode seven function
// numbers with the finder grid of the key definitions (title, number) to
// look them up. OK in function mode marks every slot's first byte 0xFF on a
// key row the editor made and once the user acted on the "PLU Key" box or
// typed in a function number (also back to what it first showed); a stored
// key whose box and function numbers were left alone keeps its bytes as
// stored.
class TfrmEcrPrgKwa3000FuncKeysPattern11 : public TfrmEcrPrgKwa3000FuncKeysPattern
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000FuncKeysPattern11(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TfrmEcrPrgKwa3000FuncKeysPattern11() override;

    kwa::dataui::DBBitCheckBox *cbxPLU = nullptr;
    QWidget *pnlPLU = nullptr;
    QWidget *pnlFunction = nullptr;
    kwa::dataui::DBBcdEdit *edtPLU[7] = {};
    QLabel *lblPLU[7] = {};
    kwa::dataui::DBBcdEdit *edtFunction[7] = {};
    QTableWidget *grdFunctions = nullptr;

    void FormActivate() override;
    bool PluMode() const;
    // Shows the panel of the mode.
    void cbxPLUClick();
    // The descriptors of the seven item codes.
    void PLU1Change();
    // Item codes that are no item (and not 0) are set to 0 and reported in
    // one message: "Not in PLU File" (followed by the codes when there are
    // several). False when one was reset.
    bool CheckPLUs();

protected:
    bool StoreKey() override;

private:
    // The item descriptor of a code; nullopt when the item table has none.
    std::optional<QString> itemDescriptor(qint64 code);

    std::unique_ptr<kwa::prg::TdmEcrPrgKwa3000FnctKys> m_keys;
    tEcrPrg *m_items = nullptr;
    kwa::db::Table *m_itemTable = nullptr;
};

// The maintenance window of the function key table.
class TfrmEcrPrgKwa3000FuncKeysPickList : public TFrmEcrPrgMntCtrl
{
    Q_OBJECT

public:
    TfrmEcrPrgKwa3000FuncKeysPickList(
        QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TfrmEcrPrgKwa3000FuncKeysPickList() override;

    QListWidget *lbxKeys = nullptr;
    kwa::prg::TdmEcrPrgKwa3000FnctKys *Keys() const { return m_keys; }

    void btnOKClick(QObject *sender) override;
    void lbxKeysDblClick();

private:
    kwa::prg::TdmEcrPrgKwa3000FnctKys *m_keys = nullptr;
};

// The key definitions in alphabetical order of their titles, without regard
// to case; equal titles keep their order. The pick list and the function
// finder grids show them so.
QList<const kwa::prg::TFunctionKey *> FunctionKeysByTitle(const kwa::prg::TdmEcrPrgKwa3000FnctKys &keys);
// Fills a function finder grid: one row per definition by title, the title
// and the key number.
void FillFunctionFinder(QTableWidget *grid, const kwa::prg::TdmEcrPrgKwa3000FnctKys &keys);

// The editor of a pattern (1 to 14) by its class name.
QString FunctionKeyEditorClass(int pattern);

// Registers the pick list, the editors and the opener of the key
// definitions (the editor of a key's pattern, shown modally).
void RegisterFunctionKeyWindows();
