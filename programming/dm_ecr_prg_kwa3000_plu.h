#pragma once

#include "platform/db/persistent_fields.h"
#include "platform/db/table.h"

#include <QObject>
#include <QString>

class tEcrPrg;

// The data module of the item and look-up programs: the tables they work on,
// with what their fields show and take.
//
// - tblEcrPrgKwa3000Plu: the item table. Booleans show and take "Yes" and
//   "No" ("Chain" and "Table" for CndmntTyp), Gift takes 0 to 3, several
//   fields carry display labels ("Plu Code", "Link PLU", ...), and the
//   look-up field "LkupPlu" shows the descriptor of the item whose code is
//   this item's LinkPlu.
// - tblEcrPrgKwa3000Lkup: the look-up table; "Lookup Type" shows and takes
//   "FUNCTION", "PLU" and "MLU".
// - tblEcrPrgKwa3000PluLkup: a second, read-only cursor on the item table of
//   the same register (the one "LkupPlu" reads), opened when the module is
//   made and following the item program's table when its program ID changes.
//
// New rows of the item and look-up tables hold what an all-zero register
// record decodes to (Memory Number 1, numbers 0, texts empty, flags false);
// the maintenance windows put their own defaults in place of these.
//
// One module per item, PLU Replace or look-up program object, owned by it.
// Everything runs on the program's one thread.
class TdmEcrPrgKwa3000Plu : public QObject
{
    Q_OBJECT

public:
    // The module of a program: the item program it serves is the register's
    // program of class tEcrPrgKwa3000PLU (the program itself when it has no
    // register).
    explicit TdmEcrPrgKwa3000Plu(tEcrPrg &user, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000Plu() override;

    kwa::db::Table *tblEcrPrgKwa3000Plu = nullptr;
    kwa::db::Table *tblEcrPrgKwa3000Lkup = nullptr;
    kwa::db::Table *tblEcrPrgKwa3000PluLkup = nullptr;
    kwa::db::LookupField *tblEcrPrgKwa3000PluLkupPlu = nullptr;

    // The item program and the look-up program the module serves (either
    // may be null).
    tEcrPrg *PluPrg() const { return m_pluPrg; }
    void SetPluPrg(tEcrPrg *prg) { m_pluPrg = prg; }
    tEcrPrg *LkupPrg() const { return m_lkupPrg; }
    void SetLkupPrg(tEcrPrg *prg) { m_lkupPrg = prg; }

    // Binds the read-only item view to the item program's table and opens
    // it; false (the view closed) when that table cannot be opened yet.
    bool OpenItemView();

    void tblEcrPrgKwa3000PluNewRecord(kwa::db::Table &table);
    void tblEcrPrgKwa3000LkupNewRecord(kwa::db::Table &table);
    static QString tblEcrPrgKwa3000LkupLookupTypeGetText(const kwa::db::Field &field, bool display);
    static void tblEcrPrgKwa3000LkupLookupTypeSetText(kwa::db::Field &field, const QString &text);

private:
    // The item program whose table the view reads.
    tEcrPrg &itemProgram() const;
    void dmEcrPrgKwa3000PluCreate();
    void installItemTexts();
    void installLookupTexts();

    tEcrPrg &m_user;
    tEcrPrg *m_pluPrg = nullptr;
    tEcrPrg *m_lkupPrg = nullptr;
};
