#include "polling/machine.h"
#include "polling/object_rows.h"

#include "core/global_object_database.h"
#include "core/object_record.h"
#include "platform/db/database.h"
#include "polling/event_list_writes.h"
#include "polling/history.h"
#include "polling/polling_hooks.h"
#include "polling/polling_loop.h"
#include "registers/ecr.h"
#include "registers/ecr_fnct.h"
#include "registers/ecr_prg.h"

#include "platform/eventloop/busy_flag.h"

namespace {

const QString KeyName = QStringLiteral("MachineId");

bool IsMissingTable(const Exception &e)
{
    const auto *engine = dynamic_cast<const kwa::db::EDBEngineError *>(&e);
    return engine
        && (engine->code() == kwa::db::ErrNoSuchTable || engine->code() == 0x2704
            || engine->code() == 0x2B02);
}

// The machine file. No machine is kept in memory: every lookup reads the
// row, so that a change made by another program or PC is seen at once.
struct MachineUnit
{
    TObjectFileUnit<tMachineFile, tMachine> rows {&IsMissingTable};
};

MachineUnit &Unit()
{
    static MachineUnit unit;
    return unit;
}

} // namespace

// --- tMachine ----------------------------------------------------------------

tMachine::tMachine() = default;

tMachine::tMachine(TObject *)
{ }

tMachine::~tMachine()
{
    try {
        m_ecr.reset();
    } catch (...) { }
}

void tMachine::SetEcr(std::unique_ptr<tEcr> ecr)
{
    m_ecr = std::move(ecr);
    if (m_ecr)
        m_ecr->CreateWithoutLists(this);
}

std::unique_ptr<tEcr> tMachine::TakeEcr()
{
    if (m_ecr)
        m_ecr->CreateWithoutLists(nullptr);
    return std::move(m_ecr);
}

bool tMachine::DoMaint(bool isNew, const QStringList &ids)
{
    const TPollingUi &ui = PollingUi();
    if (!ui.MachineMaint)
        return false;
    return ui.MachineMaint(*this, isNew, ids);
}

void tMachine::Update()
{
    MachineUnit &unit = Unit();
    kwa::polling::FlagHolder hold(unit.rows.Flag());
    // The row is replaced whole: it is found by its key and not read. The
    // machine itself gives the key (only its identifier goes into the
    // search).
    tMachineFile &file = unit.rows.Opened();
    file.SetIndexName(KeyName);
    if (file.Locate(*this))
        file.UpdateFrom(*this);
    file.SetCurrentObject(nullptr);
}

tMachine::THold tMachine::TryUpdate()
{
    // Only a database file the engine found busy is the folder kept busy;
    // any other lock is another user's, on the record or the whole table.
    const auto holdOf = [](bool folderBusy, bool record) {
        if (folderBusy)
            return THold::FolderBusy;
        return record ? THold::RecordHeld : THold::TableHeld;
    };
    bool record = false;
    try {
        MachineUnit &unit = Unit();
        std::shared_ptr<kwa::db::Database> db;
        {
            kwa::polling::FlagHolder hold(unit.rows.Flag());
            db = EngineDatabaseOf(unit.rows.Opened());
        }
        TEventListTryOnce once;
        RetryEventListWhileBusy(db, QStringLiteral("Machine"), [this, &record] {
            try {
                Update();
            } catch (const kwa::db::EDBEngineError &e) {
                record = e.code() == kwa::db::ErrRecordLocked;
                throw;
            }
        });
        return THold::None;
    } catch (const EEventListBusy &e) {
        return holdOf(e.folderBusy(), record);
    } catch (const kwa::db::EDBEngineError &e) {
        // The table's open met the folder busy, or the table held.
        if (e.code() == kwa::db::ErrTableLocked || e.code() == kwa::db::ErrRecordLocked)
            return holdOf(e.busy(), e.code() == kwa::db::ErrRecordLocked);
        throw;
    }
}

// --- record ------------------------------------------------------------------

void WriteMachineObject(const TObject *object, TObjectWriter &writer)
{
    const auto *m = static_cast<const tMachine *>(object);
    writer.WriteString(m->MachineId());
    writer.WriteString(m->CommPort());
    writer.WriteInteger(m->BaudRate());
    writer.WriteString(m->ROMVersion());
    writer.WriteInteger(m->StoreNumber());
    writer.WriteInteger(m->MachineNumber());
    writer.WriteString(m->DialStr());
    writer.WriteString(m->ProgramID());
    writer.WriteString(m->Contact1());
    writer.WriteString(m->Contact2());
    writer.WriteInteger(m->SwitchNumber());
    writer.WriteString(m->Address());
    writer.WriteString(m->State());
    writer.WriteString(m->City());
    writer.WriteInteger(m->Currency());
    writer.WriteInteger(m->Zip());
    writer.WriteString(m->Phone());
    writer.WriteString(m->Fax());
    writer.WriteString(m->SwitchType());
    writer.WriteObject(m->GetEcr());
}

void ReadMachineObject(TObject *object, TObjectReader &reader)
{
    auto *m = static_cast<tMachine *>(object);
    m->SetMachineId(reader.ReadString());
    m->SetCommPort(reader.ReadString());
    m->SetBaudRate(reader.ReadInteger());
    m->SetROMVersion(reader.ReadString());
    m->SetStoreNumber(reader.ReadInteger());
    m->SetMachineNumber(reader.ReadInteger());
    m->SetDialStr(reader.ReadString());
    m->SetProgramID(reader.ReadString());
    m->SetContact1(reader.ReadString());
    m->SetContact2(reader.ReadString());
    m->SetSwitchNumber(reader.ReadInteger());
    m->SetAddress(reader.ReadString());
    m->SetState(reader.ReadString());
    m->SetCity(reader.ReadString());
    const qint32 currency = reader.ReadInteger();
    if (currency < 0 || currency > 255)
        throw ERangeError();
    m->SetCurrency(uint8_t(currency));
    m->SetZip(reader.ReadInteger());
    m->SetPhone(reader.ReadString());
    m->SetFax(reader.ReadString());
    m->SetSwitchType(reader.ReadString());

    std::unique_ptr<tEcr> ecr;
    try {
        ecr = reader.ReadObjectOf<tEcr>();
    } catch (...) {
        ecr.reset();
    }
    if (!ecr)
        ecr = tEcr::CreateOfClass(tEcr::StaticClass());
    if (!ecr->Prgs()) {
        const QString name = ecr->ClassName() + ecr->GetClassSuffix();
        try {
            ecr = tEcr::CreateOfClass(StreamableClassByName(name));
        } catch (...) {
            ecr = tEcr::CreateOfClass(tEcr::StaticClass());
        }
    }
    m->m_ecr = std::move(ecr);
    m->m_ecr->CreateWithoutLists(m);
}

// --- machine file --------------------------------------------------------------

tMachineFile::tMachineFile(TObjectDatabase &database)
    : TIdObjectFile(database, tMachine::StaticClass(), QStringLiteral("Machine"), KeyName, 32)
{ }

QString tMachineFile::ObjectId(const TObject &object) const
{
    return static_cast<const tMachine &>(object).MachineId();
}

void tMachineFile::SetObjectId(TObject &object, const QString &id) const
{
    static_cast<tMachine &>(object).SetMachineId(id);
}

// --- module --------------------------------------------------------------------

void OpenMachineFile()
{
    Unit().rows.Opened();
}

tMachineFile &MachineFile()
{
    return Unit().rows.Opened();
}

std::unique_ptr<tMachine> FindMachine(const QString &id)
{
    MachineUnit &unit = Unit();
    kwa::polling::FlagHolder hold(unit.rows.Flag());
    // The row's object as the file read it is the caller's copy.
    std::unique_ptr<tMachine> machine = unit.rows.FindHeld(id);
    if (!machine)
        return nullptr;
    if (tEcr *ecr = machine->GetEcr()) {
        for (tEcrPrg *prg : ecr->PrgList()) {
            if (prg->TablePrefix() == QLatin1String("Default")) {
                try {
                    prg->SetTablePrefix(machine->ProgramID());
                } catch (const Exception &) {
                    // An ID that cannot name a table leaves the program on "Default".
                }
            }
        }
    }
    return machine;
}

void ListMachineIds(QStringList &list)
{
    auto &rows = Unit().rows;
    kwa::polling::FlagHolder hold(rows.Flag());
    // The identifiers from the key column: a machine's object is large and
    // the list needs none of it.
    list = ReadObjectKeys(rows.Opened(), KeyName);
}

std::unique_ptr<tMachine> SelectMachine(int mode)
{
    Unit().rows.Open();
    const TPollingUi &ui = PollingUi();
    if (!ui.MachineList)
        return nullptr;
    return ui.MachineList(mode);
}

void InsertMachine(const tMachine &machine)
{
    Unit().rows.Insert(machine);
}

void RewriteMachine(const QString &oldId, const tMachine &machine)
{
    Unit().rows.Rewrite(oldId, machine);
}

void DeleteMachine(const QString &id)
{
    Unit().rows.Delete(id);
    // Events of a machine that is gone could never run: cancel them now.
    HistoryQueue().CancelMachine(id);
}

void CloseMachineFile()
{
    Unit().rows.Close();
}
