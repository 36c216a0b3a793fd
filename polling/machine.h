#pragma once

#include "core/object.h"
#include "core/object_database.h"
#include "polling/object_rows.h"
#include "registers/link_interfaces.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class tEcr;
class TObjectReader;
class TObjectWriter;

// One register of the machine list: where it stands, how it is reached, its
// program ID and its register driver. Machines are kept as streamed objects in
// the object file "Machine" (key "MachineId"); every other part of the program
// asks for one by its identifier (FindMachine) and gets a private copy.
//
// The machine owns its driver (GetEcr), and is the driver's owner, so that
// the driver's report objects find the machine's identity for the poll index
// (the owner identity hook set by RegisterPollingClasses). For the register
// link the machine is an ILinkMachine.
//
// Everything here runs on the program's one thread; the machine file is
// guarded by the machine-file busy flag.
class tMachine : public TObject, public ILinkMachine
{
    KWA_OBJECT(tMachine, TObject)

public:
    // A new machine without driver (the owner is not kept: a machine is
    // always owned by the one who made or copied it).
    explicit tMachine(TObject *owner);
    ~tMachine() override;

    // ILinkMachine, and the readers of the properties.
    QString MachineId() const override { return m_machineId; }
    int32_t StoreNumber() const override { return m_storeNumber; }
    int32_t BaudRate() const override { return m_baudRate; }
    tEcr *Ecr() const override { return m_ecr.get(); }

    QString ROMVersion() const { return m_romVersion; }
    QString DialStr() const { return m_dialStr; }
    QString ProgramID() const { return m_programId; }
    QString Contact1() const { return m_contact1; }
    QString Contact2() const { return m_contact2; }
    QString Address() const { return m_address; }
    QString State() const { return m_state; }
    QString City() const { return m_city; }
    QString SwitchType() const { return m_switchType; }
    QString Phone() const { return m_phone; }
    QString Fax() const { return m_fax; }
    int32_t Zip() const { return m_zip; }
    int32_t MachineNumber() const { return m_machineNumber; }
    int32_t SwitchNumber() const { return m_switchNumber; }
    QString CommPort() const { return m_commPort; }
    uint8_t Currency() const { return m_currency; }

    // Writers store the value as given.
    void SetMachineId(const QString &v) { m_machineId = v; }
    void SetROMVersion(const QString &v) { m_romVersion = v; }
    void SetDialStr(const QString &v) { m_dialStr = v; }
    void SetProgramID(const QString &v) { m_programId = v; }
    void SetContact1(const QString &v) { m_contact1 = v; }
    void SetContact2(const QString &v) { m_contact2 = v; }
    void SetAddress(const QString &v) { m_address = v; }
    void SetState(const QString &v) { m_state = v; }
    void SetCity(const QString &v) { m_city = v; }
    void SetSwitchType(const QString &v) { m_switchType = v; }
    void SetPhone(const QString &v) { m_phone = v; }
    void SetFax(const QString &v) { m_fax = v; }
    void SetZip(int32_t v) { m_zip = v; }
    void SetStoreNumber(int32_t v) { m_storeNumber = v; }
    void SetMachineNumber(int32_t v) { m_machineNumber = v; }
    void SetBaudRate(int32_t v) { m_baudRate = v; }
    void SetSwitchNumber(int32_t v) { m_switchNumber = v; }
    void SetCommPort(const QString &v) { m_commPort = v; }
    void SetCurrency(uint8_t v) { m_currency = v; }

    // The register driver; null on a machine never given one.
    tEcr *GetEcr() const { return m_ecr.get(); }
    // Takes the driver over and becomes its owner (frees the old one).
    void SetEcr(std::unique_ptr<tEcr> ecr);
    // Hands the driver back without freeing it (its owner becomes none).
    std::unique_ptr<tEcr> TakeEcr();

    // The modal "Machine Maintenance" on this machine (is-new flag selects the
    // duplicate rule of a new machine against `ids`); true when saved.
    // EUserAbort when a machine without driver gets none from the model
    // chooser.
    bool DoMaint(bool isNew, const QStringList &ids);
    // Rewrites this machine's row of the machine file (nothing when there is
    // none).
    void Update();
    // What kept a TryUpdate from writing the row.
    enum class THold
    {
        None,       // written
        FolderBusy, // another program storing into the data folder
        RecordHeld, // another user has this machine's record open
        TableHeld,  // another user has the machine table open for their use alone
    };
    // Update tried once, without the engine's wait for the data folder:
    // nothing written while the folder is busy or another user holds the
    // row or the table (the caller tries again later, without blocking its
    // thread), and the answer says which.
    THold TryUpdate();

protected:
    tMachine();

private:
    friend void ReadMachineObject(TObject *object, TObjectReader &reader);

    QString m_machineId;
    QString m_romVersion;
    QString m_dialStr;
    QString m_programId;
    QString m_contact1;
    QString m_contact2;
    QString m_address;
    QString m_state;
    QString m_city;
    QString m_switchType;
    QString m_phone;
    QString m_fax;
    int32_t m_zip = 0;
    int32_t m_storeNumber = 0;
    int32_t m_machineNumber = 0;
    int32_t m_baudRate = 0;
    int32_t m_switchNumber = 0;
    QString m_commPort;
    uint8_t m_currency = 0;
    std::unique_ptr<tEcr> m_ecr;
};

// The machine record body (version 1): the nineteen values, then the driver.
void WriteMachineObject(const TObject *object, TObjectWriter &writer);
void ReadMachineObject(TObject *object, TObjectReader &reader);

// The object file "Machine": key field "MachineId" (string, size 32), index
// "MachineId" (primary, unique).
class tMachineFile : public TIdObjectFile
{
public:
    explicit tMachineFile(TObjectDatabase &database);
    QString ObjectId(const TObject &object) const override;
    void SetObjectId(TObject &object, const QString &id) const override;
};

// Opens the machine file (creating its table when missing) unless it is
// open. Raises when the object database cannot be opened (the program then
// ends) or the file fails otherwise.
void OpenMachineFile();
// The open machine file (opening it first).
tMachineFile &MachineFile();
// A new, independent copy of the stored machine read from its row (so a
// change made by another program is seen), or none. The identifier is
// compared exactly. Programs of the copy whose prefix reads "Default" take
// the machine's ProgramID.
std::unique_ptr<tMachine> FindMachine(const QString &id);
// The identifiers of every stored machine in "MachineId" order (the list is
// cleared first).
void ListMachineIds(QStringList &list);
// The modal "Machine List" (mode 0 select, 1 maintain): the chosen machine,
// owned by the caller, or none.
std::unique_ptr<tMachine> SelectMachine(int mode);

// What the machine list window does with the file, each under the busy flag:
// inserts a new machine (raises on a taken identifier), rewrites the row of
// `oldId` with the machine, and deletes the row of a machine. Deleting
// also cancels the machine's pending events, so that none of them is left to
// block its port.
void InsertMachine(const tMachine &machine);
void RewriteMachine(const QString &oldId, const tMachine &machine);
void DeleteMachine(const QString &id);

// Closes the machine file (end of the run).
void CloseMachineFile();
