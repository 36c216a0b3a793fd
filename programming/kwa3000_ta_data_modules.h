#pragma once

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

class tEcrPrg;

namespace kwa::db {
class Table;
}

// The data modules of the time-and-attendance programs: plain holders of the
// table objects the programs take as their tables, with the display texts of
// their fields. The text handlers are put on a table each time it opens (a
// table drops them when it closes).
//
// A module is made by its program's CreateTableObject and belongs to the
// program; the module made last of each kind is reachable through
// dmEcrPrgKwa3000TaFls() and dmEcrPrgKwa3000Employee(). One thread.
namespace kwa::prg {

// The authority levels: tblEcrPrgKwa3000AuthLvls for the base class,
// tblEcrPrgKwa3000AuthLvls304 for the 3.04 class (the same table of the
// machine; the 3.04 one has the field "MessageEdit" more). Each permission
// shows as its pair of words ("Allowed"/"Disallowed", "Enabled"/"Disabled",
// "Enforced"/"Not Enforced"; "PModeAll" and "MessageEdit" as True/False) and
// takes either word, or True/False, when typed.
class TdmEcrPrgKwa3000TaFls : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000TaFls(tEcrPrg &program, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000TaFls() override;

    // The program that made the module.
    tEcrPrg &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000AuthLvls() const { return m_levels; }
    kwa::db::Table *tblEcrPrgKwa3000AuthLvls304() const { return m_levels304; }

    // The words a permission shows for True and False; empty for a field
    // shown as True/False.
    static QPair<QString, QString> DisplayValues(const QString &field);
    // Puts the permissions' display texts on an open table of levels.
    static void InstallFieldTexts(kwa::db::Table &table);

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_levels;
    kwa::db::Table *m_levels304;
};

// The employees: tblEcrPrgKwa3000Employee. "Job Entry" and "Tips Entry" show
// "Compulsory" for True and "Optional" for False (and take either word, or
// True/False); "SS Num" shows masked wherever a display text is shown
// (grids, printouts), while an edit shows the stored number.
class TdmEcrPrgKwa3000Employee : public QObject
{
    Q_OBJECT

public:
    explicit TdmEcrPrgKwa3000Employee(tEcrPrg &program, QObject *parent = nullptr);
    ~TdmEcrPrgKwa3000Employee() override;

    tEcrPrg &Prg() const { return m_program; }
    kwa::db::Table *tblEcrPrgKwa3000Employee() const { return m_table; }

    // Puts the display texts on an open employee table.
    static void InstallFieldTexts(kwa::db::Table &table);

private:
    tEcrPrg &m_program;
    kwa::db::Table *m_table;
};

// The module made last, or null once it is gone.
TdmEcrPrgKwa3000TaFls *dmEcrPrgKwa3000TaFls();
TdmEcrPrgKwa3000Employee *dmEcrPrgKwa3000Employee();

// Puts on a Logical field the texts of a pair of words (True, False): both
// the display and the edit text are the word; a typed word (any case) or
// True/False sets the field.
void SetBooleanWords(kwa::db::Table &table, const QString &field, const QString &whenTrue, const QString &whenFalse);

} // namespace kwa::prg
