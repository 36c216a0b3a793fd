#pragma once

#include <QString>

#include <cstdint>

class tEcr;
class tEcrFnct;

// What the register link needs of the objects of the polling layer, which
// live above the register layer: the machine of a session and the action to
// carry out. The machine class implements ILinkMachine; an action describes
// itself as a TLinkAction.
//
// Everything here runs on the program's one thread.

// The machine of a polling session.
class ILinkMachine
{
public:
    virtual ~ILinkMachine();

    virtual QString MachineId() const = 0;
    // Sent in every command as four digits with leading zeros.
    virtual int32_t StoreNumber() const = 0;
    // Baud rate of the machine's line.
    virtual int32_t BaudRate() const = 0;
    // The machine's register driver; it owns the program and report objects
    // that the link works on. Not owned by the caller.
    virtual tEcr *Ecr() const = 0;
};

// The kind of an action. The link compares the action's exact class: a class
// derived from one of these three is Other.
enum class TLinkActionKind : uint8_t
{
    Other, // any other action class
    PrgSnd, // tActnPrgSnd: send a program table
    PrgRec, // tActnPrgRec: receive a program table
    Rpt, // tActnRpt: poll a report
};

// One action to carry out, as the link sees it.
struct TLinkAction
{
    TLinkActionKind Kind = TLinkActionKind::Other;
    // The action's class name (for the progress line of an action the link
    // cannot carry out).
    QString ActionClassName;
    // The action's program object (PrgSnd, PrgRec) or report object (Rpt),
    // with its ten integer and ten 64-bit options; not owned. The link looks
    // up the driver's own object of the same class (a program) or of the same
    // RptName (a report) and copies the options into it.
    const tEcrFnct *Item = nullptr;
    // Print and export options, copied into the report object before a read.
    uint8_t PrintAfterRead = 0;
    uint8_t ExportAfterRead = 0;
    uint8_t AppendExport = 0;
    QString ExportFileName;
};
