#pragma once

#include "core/object.h"
#include "platform/base/exception.h"
#include "registers/ecr_data_access.h"
#include "registers/ecr_rpt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class TArray;
class TObjectReader;
class TObjectWriter;
class tEcrPrg;
class tEcrRpt;

// The assertion failure of the class library; SelectModel raises it with
// "Unknown Mode in SelectModel".
KWA_DECLARE_EXCEPTION(EAssertionFailed, Exception)

// A chosen program name with its own deep copy of the program (SelectPrgs).
struct TPrgChoice
{
    QString Name;
    std::unique_ptr<tEcrPrg> Prg;
};

// A register driver: one cash register model at one firmware version.
//
// The model tree is a class tree: tEcr (root) < tEcrKwa (manufacturer) <
// tEcrKwa2000 / tEcrKwa3000 (model) < the firmware classes (leaf). A machine
// owns one driver, always an object of a leaf class.
//
// Construction follows the class library's two steps:
//  - the C++ default constructor makes a BLANK instance (no owner, no lists);
//    the object-record reader and TClassRef::CreateBlank make these;
//  - the virtual Create(owner) is the component constructor: it sets the
//    owner and makes Prgs and Rpts when they do not exist yet. Each leaf class
//    overrides it, calls its parent's Create first and then adds its program
//    and report objects (AddPrg / AddRpt), each with the driver as owner.
// Use New<T>(owner) or CreateOfClass(cls, owner) to get a complete driver.
//
// Prgs and Rpts are TArray containers owning their items (item classes
// tEcrPrg and tEcrRpt, compare functions "ComparePrgs" and "CompareRpts"), in
// the order Create added them. The driver is the owner (tEcrFnct::Owner) of
// each listed object.
//
// The driver is stored as an object record: the nested Prgs record, then the
// nested Rpts record (WriteEcrObject / ReadEcrObject). Reading reconciles the
// stored lists with the lists the class offers today (see ReadEcrObject).
//
// The driver answers the poll index's question for the machine that owns it
// (IPollDriver) through the hook set by SetEcrOwnerIdentityHook.
//
// Everything here runs on the program's one thread.
class tEcr : public TObject, public IPollDriver
{
    KWA_OBJECT(tEcr, TObject)

public:
    // Deletes the objects of Prgs from the last to the first, frees Prgs, then
    // the same for Rpts; a failure in one list does not stop the other.
    ~tEcr() override;

    // A complete driver of class T (blank instance, then Create(owner)).
    template<class T> static std::unique_ptr<T> New(TObject *owner = nullptr)
    {
        std::unique_ptr<tEcr> ecr = CreateOfClass(T::StaticClass(), owner);
        return std::unique_ptr<T>(static_cast<T *>(ecr.release()));
    }
    // A complete driver of the given class, which must be a creatable
    // descendant of tEcr (else EInvalidObjectType).
    static std::unique_ptr<tEcr> CreateOfClass(const TClassRef &cls, TObject *owner = nullptr);

    TObject *Owner() const { return m_owner; }

    // The program and report lists; null on a blank instance.
    TArray *Prgs() const { return m_prgs.get(); }
    TArray *Rpts() const { return m_rpts.get(); }
    // Replace a list (freeing the old one with its objects). The new list
    // must hold tEcrPrg / tEcrRpt items (else EInvalidObjectType).
    void SetPrgs(std::unique_ptr<TArray> prgs);
    void SetRpts(std::unique_ptr<TArray> rpts);
    // Typed access: counts (0 without a list) and 1-based items.
    int PrgCount() const;
    int RptCount() const;
    tEcrPrg *Prg(int i) const;
    tEcrRpt *Rpt(int i) const;
    QList<tEcrPrg *> PrgList() const;
    QList<tEcrRpt *> RptList() const;

    // --- Virtual slots ----------------------------------------------------

    // 1. The component constructor (see above).
    virtual void Create(TObject *owner);
    // 2. ["Manufacturer Undefined"]
    virtual QString MfgName() const;
    // 3. ["Model Undefined"]
    virtual QString ModelName() const;
    // 4. ["ROM UNDEFINED"]
    virtual QString RomName() const;
    // 5. The classes one level down the model tree, in order. tEcr gives
    // tEcrKwa.
    virtual QList<const TClassRef *> GetModelClasses() const;
    // 6. The link module of this model, made with the given Qt owner; null in
    // tEcr. A model names its module class and creates it through
    // CreateCommModule (the link layer registers the creators).
    virtual QObject *MakeCommModule(QObject *owner);
    // 7. Appended to a stored class name by the machine reader's fallback;
    // empty.
    virtual QString GetClassSuffix() const;
    // 9. Gives the object an owner without touching Prgs and Rpts (the
    // machine reader adopts a driver read from its record this way).
    virtual void CreateWithoutLists(TObject *owner);
    // 10. Descends the model tree from this level: tEcr runs SelectModel at
    // level 0, tEcrKwa at level 1, tEcrKwa3000 at level 2; a leaf class sets
    // `chosen` to itself. `chosen` is not owning by itself: the model chooser
    // keeps the object it refers to alive and hands it on (see SelectModel).
    virtual void GetModel(tEcr *&chosen);

    // 8. Runs the model chooser from the top (a tEcr at level 0): the chosen
    // leaf driver (no owner), or null when the user cancelled at any level.
    // `owner` is the owner of the temporary root driver only.
    static std::unique_ptr<tEcr> CreateBySelection(TObject *owner = nullptr);

    // 11.-14. Capability lists of the program names, in the order of Prgs.
    // 11: programs with EcrPrgSend (appends).
    void PrgsToSend(QStringList &strings) const;
    // 12: EcrPrgSend and not EcrPrgNotSendAll (appends).
    void PrgsToSendAll(QStringList &strings) const;
    // 13: EcrPrgReceive (appends).
    void PrgsToSave(QStringList &strings) const;
    // 14: clears the strings first, then the programs with EcrPrgMaint.
    void PrgsToMaint(QStringList &strings) const;

    // 15. The model chooser (TfmEcrGet) for level 0 ("Select Manufacturer"),
    // 1 ("Select Model") or 2 ("Select ROM Version"); EAssertionFailed
    // "Unknown Mode in SelectModel" for any other level. Lists one complete
    // driver of each class of GetModelClasses under its MfgName, ModelName or
    // RomName; a click on an entry runs its GetModel(chosen). When the window
    // closes otherwise, `chosen` becomes null. Every listed object is freed
    // except the one `chosen` refers to, which then belongs to the caller of
    // the outermost SelectModel. Without the window layer: ENoWindowLayer
    // (registers/ecr_windows.h), `chosen` null.
    void SelectModel(tEcr *&chosen, int level);

    // --- Non-virtual ------------------------------------------------------

    // Adds a program / report (made by Create), taking it over and making
    // this driver its owner.
    void AddPrg(std::unique_ptr<tEcrPrg> prg);
    void AddRpt(std::unique_ptr<tEcrRpt> rpt);

    // The choosers and the program-ID editor are windows of the window layer
    // (registers/ecr_windows.h); `parent` is the owner window (the toolkit's
    // window object) or null. Without the window layer they raise
    // ENoWindowLayer.
    //
    // Program chooser, single choice. Mode 0 send, 1 receive, 2 maintain:
    // the names of PrgsToSend, PrgsToSave or PrgsToMaint, sorted. A deep copy
    // of the chosen program (owner: this driver), or null on cancel.
    std::unique_ptr<tEcrPrg> SelectAPrg(int mode, QObject *parent = nullptr) const;
    // Program chooser, multiple choice (captions "Programs To Send", "Programs
    // To Save", "Programs To Maintain"). The chosen names in list order, each
    // with a deep copy of its program; nullopt on cancel.
    std::optional<std::vector<TPrgChoice>> SelectPrgs(int mode, QObject *parent = nullptr) const;
    // Report chooser: a deep copy of the chosen report (owner: this driver),
    // or null on cancel.
    std::unique_ptr<tEcrRpt> SelectARpt(QObject *parent = nullptr) const;
    // Clears the strings, then adds each RptName of Rpts once.
    void MakeRptLstBx(QStringList &strings) const;

    // The driver's own program whose class name equals the text exactly.
    tEcrPrg *FindPrgByClassName(const QString &className) const;
    // The same on an owner that may be no driver at all (null, or not a
    // tEcr): null then.
    static tEcrPrg *FindPrgByClassName(const TObject *ecr, const QString &className);
    // The driver's own report whose class name equals the text ignoring case.
    tEcrRpt *FindRptByClassName(const QString &className) const;
    // Deep copies (owner: this driver; the copy must not outlive it unless
    // the caller changes the owner) of the first program / report whose
    // PrgName / RptName equals the text ignoring case; null when none.
    std::unique_ptr<tEcrPrg> FindPrgByName(const QString &name) const;
    std::unique_ptr<tEcrRpt> FindRptByName(const QString &name) const;

    // The program-ID editor for this driver's programs with the machine's
    // program ID as default, modal.
    void EditProgramIds(const QString &defaultProgramId, QObject *parent = nullptr);

    // --- Data accessors for other programs (the DDE server) ---------------
    // Field maps: the base clears every output, except that the three item
    // maps set Number 13 and FlagType "Integer". A model overrides those it
    // has tables for.
    virtual void GetPLUPrgFields(TPLUPrgFields &map) const;
    virtual void GetPLU2APrgFields(TPLUPrgFields &map) const;
    virtual void GetUPCPrgFields(TPLUPrgFields &map) const;
    virtual void GetPLURptFields(TPLURptFields &map) const;
    virtual void GetPLURpt2AFields(TPLURptFields &map) const;
    virtual void GetFnclRptFields(TFnclRptFields &map) const;
    virtual void GetGroupPrgFields(TGroupPrgFields &map) const;
    virtual void GetGroupPrg2AFields(TGroupPrgFields &map) const;
    virtual void GetGroupRptFields(TGroupRptFields &map) const;
    virtual void GetGroupRpt2AFields(TGroupRptFields &map) const;
    virtual void GetEmplPrgFields(TEmplPrgFields &map) const;
    virtual void GetEmplRptFields(TEmplRptFields &map) const;
    // Lists of the program tables; each clears `lines` and starts with a
    // count. A model without the table, or a table that cannot be opened,
    // answers the single line "0".
    virtual void GetFnclList(QStringList &lines) const;
    virtual void GetPLUList(QStringList &lines) const;
    virtual void GetPLU2AList(QStringList &lines) const;
    virtual void GetUPCList(QStringList &lines) const;
    virtual void GetGroupList(QStringList &lines) const;
    virtual void GetGroup2AList(QStringList &lines) const;
    virtual void GetEmplList(QStringList &lines) const;
    // Poll readers: the rows of a stored poll ("Poll Id" = pollId) of the
    // mapped report; "0" when the model has no such report or the poll no
    // rows. The poll id reaches the query only as a bound parameter. Database
    // errors pass to the caller.
    virtual void GetPLUPoll(QStringList &lines, const QString &pollId) const;
    virtual void GetPLU2APoll(QStringList &lines, const QString &pollId) const;
    virtual void GetFnclPoll(QStringList &lines, const QString &pollId) const;
    virtual void GetGroupPoll(QStringList &lines, const QString &pollId) const;
    virtual void GetGroup2APoll(QStringList &lines, const QString &pollId) const;
    virtual void GetTKPoll(QStringList &lines, const QString &pollId) const;
    // Where and how the item table is kept (18 lines, no count); a model
    // without the table answers the single line "0".
    virtual void GetPLUPrgInfo(QStringList &lines) const;
    virtual void GetUPCPrgInfo(QStringList &lines) const;

    // IPollDriver: the owner's machine identity through the owner identity
    // hook; false without owner or hook.
    bool PollMachineIdentity(TPollMachineIdentity &identity) const override;

protected:
    // Blank instance (see the class comment).
    tEcr() = default;

    // A deep copy of a listed object through its record, owned by this driver.
    std::unique_ptr<TObject> CopyListed(const TObject *object) const;

private:
    friend void ReadEcrObject(TObject *object, TObjectReader &reader);
    void SetOwner(TObject *owner) { m_owner = owner; }

    TObject *m_owner = nullptr;
    std::unique_ptr<TArray> m_prgs;
    std::unique_ptr<TArray> m_rpts;
};

// The manufacturer level: "Kwa"; models tEcrKwa2000 and tEcrKwa3000 (the
// latter found by name in the class registry; left out while unregistered).
class tEcrKwa : public tEcr
{
    KWA_OBJECT(tEcrKwa, tEcr)

public:
    QString MfgName() const override;
    QList<const TClassRef *> GetModelClasses() const override;
    void GetModel(tEcr *&chosen) override;

protected:
    tEcrKwa() = default;
};

// The unsupported Kwa 2000: a leaf without programs or reports.
class tEcrKwa2000 : public tEcrKwa
{
    KWA_OBJECT(tEcrKwa2000, tEcrKwa)

public:
    QString ModelName() const override;
    void GetModel(tEcr *&chosen) override;

protected:
    tEcrKwa2000() = default;
};

// The driver's stored body: the nested Prgs record, the nested Rpts record.
// Both set CurrentEcr to the driver for the time of the call (and put back
// what it was before).
//
// Reading reconciles the stored lists with a fresh driver of the same class:
//  - when the fresh driver has no program at all, the lists stay as read;
//  - otherwise each list becomes the fresh list, in its order, where every
//    fresh object whose class name (exact) a stored object carries takes over
//    that stored object's state: for a program its program ID, dates and
//    options, for a report its LastRead and options. Objects of classes
//    that are new come fresh; stored objects of vanished classes are dropped.
//    Several objects of one class pair up in their order.
//  - a list whose record cannot be read becomes the fresh list unchanged.
void WriteEcrObject(const TObject *object, TObjectWriter &writer);
void ReadEcrObject(TObject *object, TObjectReader &reader);

// Registers a driver class with the driver body procedures.
void RegisterEcrStreamable(const TClassRef &cls);
// Registers tEcr, tEcrKwa, tEcrKwa2000 and the compare functions
// "ComparePrgs" and "CompareRpts" (and the program and report bases); runs
// once, later calls do nothing.
void RegisterEcrClasses();

// "ComparePrgs" (PrgName) and "CompareRpts" (RptName): byte by byte,
// case-sensitive; 0 equal, 1 less, 2 greater.
uint8_t ComparePrgs(const TObject *a, const TObject *b);
uint8_t CompareRpts(const TObject *a, const TObject *b);

// The identity of a driver's owner (the machine) for the poll index. The
// machine layer sets it at start-up; it answers false for an owner that is
// no machine.
using TEcrOwnerIdentityHook = std::function<bool(const TObject &owner, TPollMachineIdentity &identity)>;
void SetEcrOwnerIdentityHook(TEcrOwnerIdentityHook hook);

// Link modules by class name ("TdmCommKwa"): the link layer registers a
// creator once at start-up; a model's MakeCommModule asks for its module by
// name. Null for a name nobody registered.
using TCommModuleCreator = std::function<QObject *(QObject *owner)>;
void RegisterCommModule(const QString &className, TCommModuleCreator creator);
void UnregisterCommModule(const QString &className);
QObject *CreateCommModule(const QString &className, QObject *owner);
