#pragma once

#include "core/object.h"
#include "registers/link_interfaces.h"

#include <QString>

#include <cstdint>
#include <memory>

class tEcr;
class tEcrFnct;
class tEcrPrg;
class tEcrRpt;
class tMachine;
class TObjectReader;
class TObjectWriter;

namespace kwa::eventloop {
class BusyFlag;
}

// One thing to do with a register: send a program table (tActnPrgSnd),
// receive one (tActnPrgRec) or poll a report (tActnRpt). An action names the
// register model and class it was made for, carries its program or report
// object (Item) with that object's options, the four print and export options
// a schedule gives it (never stored), and a private copy of its machine.
//
// The item is owned by the action; its owner pointer (tEcrFnct::Owner) names
// the register object it is attached to: the action's machine's driver, or the
// driver it was chosen from. The machine copy lives longer than the item.
//
// Copies are made through the record (CloneObject); a copy attaches its item
// to the machine named by CurrentMachineId at the time of copying.
//
// Everything here runs on the program's one thread.
class tActn : public TObject
{
    KWA_OBJECT(tActn, TObject)

public:
    ~tActn() override;

    // A new action of the class (tActn or a subclass) for the machine (copied;
    // may be none) and the register object; sets CurrentMachineId when a
    // machine is given. The item is none.
    static std::unique_ptr<tActn> CreateFor(const TClassRef &cls, const tMachine *machine, const tEcr &ecr);
    template<class T> static std::unique_ptr<T> CreateFor(const tMachine *machine, const tEcr &ecr)
    {
        return std::unique_ptr<T>(static_cast<T *>(CreateFor(T::StaticClass(), machine, ecr).release()));
    }

    // Builds or re-chooses an action with the user: without an action the
    // "Select Action" dialog, with one its SelectItem. None is left in
    // `action` when the user cancels.
    static void SelectActn(const tMachine *machine, std::unique_ptr<tActn> &action, tEcr &ecr);

    // The item's display name; empty in the base.
    virtual QString ItemName() const;
    // The kind title; "UNDEFINED" in the base.
    virtual QString Title() const;
    // Lets the user choose the item from the register, then shows its option
    // window; the option window's result, false when nothing was chosen.
    virtual bool SelectItem(tEcr &ecr);
    // Whether the item is attached to a register object.
    virtual bool IsAttached() const;
    // Title, " - " and ItemName when there is one.
    QString DispTitle() const;
    // The item's option window; false without an item.
    virtual bool EditItemOptions();

    // The action as the register link sees it.
    TLinkAction ToLinkAction() const;

    QString EcrModel;
    const TClassRef *EcrClass = nullptr;
    uint8_t PrintAfterRead = 0;
    uint8_t ExportAfterRead = 0;
    uint8_t AppendExport = 0;
    QString ExportFileName;

    tMachine *Machine() const { return m_machine.get(); }
    tEcrFnct *Item() const { return m_item.get(); }
    // The item as a program / report object, or null.
    tEcrPrg *PrgItem() const;
    tEcrRpt *RptItem() const;
    // The action takes a copy of the object as its item, attached to its
    // machine's register object (none without a machine).
    void SetItem(const tEcrFnct &object);
    // Copies the four print and export options from another action.
    void CopyOptions(const tActn &from);

protected:
    tActn();
    virtual bool HasItem() const { return false; }
    void TakeItem(std::unique_ptr<tEcrFnct> item);
    void AttachItem();

private:
    friend void ReadActnObject(TObject *object, TObjectReader &reader);
    friend void WriteActnObject(const TObject *object, TObjectWriter &writer);

    std::unique_ptr<tMachine> m_machine;
    std::unique_ptr<tEcrFnct> m_item;
};

class tActnPrgSnd : public tActn
{
    KWA_OBJECT(tActnPrgSnd, tActn)
public:
    QString ItemName() const override;
    QString Title() const override;
    bool SelectItem(tEcr &ecr) override;
    bool EditItemOptions() override;

protected:
    tActnPrgSnd() = default;
    bool HasItem() const override { return true; }
};

class tActnPrgRec : public tActn
{
    KWA_OBJECT(tActnPrgRec, tActn)
public:
    QString ItemName() const override;
    QString Title() const override;
    bool SelectItem(tEcr &ecr) override;
    bool EditItemOptions() override;

protected:
    tActnPrgRec() = default;
    bool HasItem() const override { return true; }
};

class tActnRpt : public tActn
{
    KWA_OBJECT(tActnRpt, tActn)
public:
    QString ItemName() const override;
    QString Title() const override;
    bool SelectItem(tEcr &ecr) override;
    bool EditItemOptions() override;

protected:
    tActnRpt() = default;
    bool HasItem() const override { return true; }
};

// The action record body (version 1): EcrModel, the class name of EcrClass,
// then in the three subclasses the item's nested record.
void WriteActnObject(const TObject *object, TObjectWriter &writer);
void ReadActnObject(TObject *object, TObjectReader &reader);

// The machine to which actions read from a stream attach their items, and the
// flag that keeps it steady while a script or event reads its actions.
QString &CurrentMachineId();
kwa::eventloop::BusyFlag &CurrentMachineFlag();
// Sets CurrentMachineId under its flag.
void SetCurrentMachineId(const QString &id);

// "CompareActns": every two actions are equal.
uint8_t CompareActns(const TObject *a, const TObject *b);
