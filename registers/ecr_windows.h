#pragma once

#include "platform/base/exception.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QObject;
class tEcr;
class tEcrPrg;

// The choosers and the editor that a register driver opens (tEcr::SelectModel,
// SelectAPrg, SelectPrgs, SelectARpt, EditProgramIds). The register layer links
// no widgets: the window layer (registers_ui/register_windows.h) sets them once
// at start-up. An owner window is passed as an opaque object (the toolkit's
// window, or null for none).
//
// A driver asked for one of them in a program without its window layer
// raises ENoWindowLayer, whose message names the window; nothing is changed.
//
// Everything here runs on the program's one thread.

KWA_DECLARE_EXCEPTION(ENoWindowLayer, Exception)

// One entry of the model chooser: a complete driver and the name it is listed
// under.
struct TModelEntry
{
    std::unique_ptr<tEcr> Ecr;
    QString Name;
};

class TEcrWindows
{
public:
    virtual ~TEcrWindows();

    // The model chooser (TfmEcrGet) with this caption, listing the drivers by
    // name. Choosing an entry runs that driver's GetModel(chosen); closing the
    // window otherwise sets `chosen` to null. Every listed driver is freed
    // except the one `chosen` refers to at the end, which is then the caller's.
    // A failure of GetModel ends the chooser and reaches the caller.
    virtual void ChooseModel(tEcr *&chosen, const QString &caption, std::vector<TModelEntry> models) = 0;
    // The program chooser over these names (single or multiple choice; an
    // empty caption keeps the window's own). The chosen names, in list order;
    // nullopt on cancel.
    virtual std::optional<QStringList> ChoosePrograms(
        const QStringList &names, bool multiple, const QString &caption, QObject *owner) = 0;
    // The report chooser over these names: the chosen name; nullopt on cancel.
    virtual std::optional<QString> ChooseReport(const QStringList &names, QObject *owner) = 0;
    // The program-ID editor for these programs with this default ID, modal.
    virtual void EditProgramIds(const QList<tEcrPrg *> &programs, const QString &defaultId, QObject *owner) = 0;
};

// Sets the windows (null: none, as in a program without its window layer).
void SetEcrWindows(std::unique_ptr<TEcrWindows> windows);
bool EcrWindowsSet();
// The windows set; raises ENoWindowLayer naming `what` (e.g. "program
// chooser") when none are.
TEcrWindows &EcrWindows(const QString &what);
