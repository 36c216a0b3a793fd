#pragma once

#include "core/object.h"
#include "core/object_database.h"
#include "polling/object_rows.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TArray;
class tActn;
class tEcr;
class tMachine;
class TObjectReader;
class TObjectWriter;

// A script: a named, ordered list of actions for one register class (model and
// firmware version). Running it against a machine queues one pending event per
// action and starts the machine's port; a schedule's run is told of each
// finished event through the script.
//
// Scripts are kept in the object file "Scripts" (key "ScrptId"). A script
// whose register class is the plain base class or no longer known is kept as
// it was stored and reported as not usable (IsUsable).
//
// Everything here runs on the program's one thread; the script file is
// guarded by the scripts busy flag.
class tScrpt : public TObject
{
    KWA_OBJECT(tScrpt, TObject)

public:
    // Called with the result (2 success, 4 failure or cancel) and the count of
    // events reported so far.
    using TCallback = std::function<void(int result, int count)>;

    // A script for the register's class; without a register the model chooser
    // runs (EUserAbort "User Abort" when cancelled).
    static std::unique_ptr<tScrpt> CreateFor(TObject *owner, const tEcr *ecr);
    ~tScrpt() override;

    QString ScrptID;
    TArray &Actions() const { return *m_actions; }
    int ActionCount() const;
    // The i-th action, 1-based.
    tActn *Action(int i) const;
    // Appends a copy of the action.
    void AddAction(const tActn &action);
    void ClearActions();

    const TClassRef *GetEcrClass() const { return m_ecrClass; }
    void SetEcrClass(const TClassRef *cls);
    // The register class name as stored (also when the class is not known).
    QString EcrClassName() const;
    // False for a script bound to the plain base class or to a class that is
    // no longer known: it cannot be run or edited.
    bool IsUsable() const;

    // The modal "Script Maintenance" on this script for the machine; true
    // when accepted.
    bool Maint(tMachine *machine);
    // Queues one event per action for the machine and starts its port. An
    // event whose queueing another program on the data folder keeps busy
    // waits for it as the folder's other stores do (RetryWhileBusy), then fails.
    // A run stopped meanwhile (Stop, or the program asked to quit) queues no
    // further event, its wait ended at once: on a Stop the events not queued
    // fail into the history and the log with the reason; at a quit nothing
    // more is written here (StoppedForQuit, FailEventsLeftByQuit). Whoever frees the script must not do
    // so while Run is on the stack: it stops it and frees it after Run returns.
    void Run(const tMachine &machine, uint8_t printAfterRead, uint8_t exportAfterRead, uint8_t appendExport,
        const QString &exportFileName, const QString &schedId, bool byCalendar, TCallback callback);
    // One event of a run has ended.
    void ScrptCallBack(int result);
    int FinishedCount() const { return m_finished; }
    // Stops the run in progress, `why` its reason (its window was closed), or
    // as the program ends (`programEnding`, no reason needed): see Run.
    void Stop(const QString &why, bool programEnding);
    // Whether the last Run was stopped by the program's quit before it had
    // queued every event.
    bool StoppedForQuit() const { return m_stoppedForQuit; }
    // For an owner that cannot keep such a run owed (no calendar run): the
    // events the quit left not queued fail into the history and the log, as
    // at a Stop, tried at once without waiting; what cannot be written is
    // told. Once.
    void FailEventsLeftByQuit();

protected:
    tScrpt();

private:
    friend void ReadScrptObject(TObject *object, TObjectReader &reader);
    friend void WriteScrptObject(const TObject *object, TObjectWriter &writer);
    // The callback of one queued event: reaches the script while it lives.
    std::function<void(int result)> EventCallback();
    // The run was stopped before its action `first` was queued (see Run).
    void EndStoppedRun(int first, const tMachine &machine, const QString &schedId, bool byCalendar);
    // The actions of a run from `first` on, not queued.
    struct NotQueued
    {
        int first = 0;
        QString machineId;
        QString commPort;
        QString schedId;
        bool byCalendar = false;
    };
    void FailNotQueued(const NotQueued &left, const QString &reason, bool callBack);

    std::unique_ptr<TArray> m_actions;
    const TClassRef *m_ecrClass = nullptr;
    QString m_storedClassName;
    int m_finished = 0;
    bool m_stoppedForQuit = false;
    QString m_stopReason;
    bool m_stopForQuit = false;
    NotQueued m_leftByQuit;
    TCallback m_callback;
    std::shared_ptr<int> m_alive;
};

void WriteScrptObject(const TObject *object, TObjectWriter &writer);
void ReadScrptObject(TObject *object, TObjectReader &reader);

// The object file "Scripts": key "ScrptId" (string, size 32), index "ScrptId"
// (primary, unique).
class tScrptFile : public TIdObjectFile
{
public:
    explicit tScrptFile(TObjectDatabase &database);
    QString ObjectId(const TObject &object) const override;
    void SetObjectId(TObject &object, const QString &id) const override;
};

// The machine for which scripts are being listed, maintained or run; script
// readers attach their actions' items to it.
QString &ScriptMachineId();

// A copy of the stored script (owned by the caller), or none.
std::unique_ptr<tScrpt> FindScript(const QString &id);
// Adds the identifiers of the stored scripts for the register's class (all
// scripts without a register), each once; the list is not cleared first.
// Scripts that cannot be used go to `unusable` when given (and, without a
// register, to the list too); none is deleted.
void ListScripts(QStringList &list, const tEcr *ecr, QStringList *unusable = nullptr);
// The modal "Script List": the chosen script or none.
std::unique_ptr<tScrpt> SelectScript(tMachine *machine, tEcr *ecr, int mode);

// What the script windows do with the file, under the scripts flag: insert a
// new script (raises on a taken identifier), rewrite the row of `oldId`,
// delete a row.
void InsertScript(const tScrpt &script);
void RewriteScript(const QString &oldId, const tScrpt &script);
void DeleteScript(const QString &id);

// Closes the script file (end of the run).
void CloseScriptFile();
