/*
 * Connects the polling model to the object store at start-up and closes its files at the end.
 * Registration pairs the stored classes with their reader and writer functions, and gives the
 * register layer a hook that reads a machine's identity from its owner object. Closing runs from
 * the queue and files down to the database.
 */
#include "polling/polling_startup.h"

#include "core/global_object_database.h"
#include "core/object_record.h"
#include "polling/action.h"
#include "polling/history.h"
#include "polling/machine.h"
#include "polling/script.h"
#include "registers/ecr.h"
#include "registers/registers_startup.h"

void RegisterPollingClasses()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a registration that throws is not tried again by a later call.
    done = true;
    RegisterRegisterClasses();
    RegisterEcrClasses();
    RegisterCompareFunc(QStringLiteral("CompareActns"), &CompareActns);
    RegisterStreamable(tMachine::StaticClass(), {&ReadMachineObject}, {&WriteMachineObject});
    for (const TClassRef *cls : {&tActn::StaticClass(), &tActnPrgSnd::StaticClass(), &tActnPrgRec::StaticClass(),
             &tActnRpt::StaticClass()})
        RegisterStreamable(*cls, {&ReadActnObject}, {&WriteActnObject});
    RegisterStreamable(tScrpt::StaticClass(), {&ReadScrptObject}, {&WriteScrptObject});
    RegisterStreamable(tHistoryEvent::StaticClass(), {&ReadHistoryEventObject}, {&WriteHistoryEventObject});
    SetEcrOwnerIdentityHook([](const TObject &owner, TPollMachineIdentity &identity) {
        // Any other owner answers false and leaves the identity untouched.
        if (!owner.Is<tMachine>())
            return false;
        const auto &machine = static_cast<const tMachine &>(owner);
        identity.MachineId = machine.MachineId();
        identity.StoreNumber = machine.StoreNumber();
        identity.MachineNumber = machine.MachineNumber();
        return true;
    });
}

void ClosePollingFiles()
{
    CloseHistoryQueue();
    CloseScriptFile();
    CloseMachineFile();
    try {
        CloseObjectDatabase();
    } catch (...) { }
}
