/*
 * Looks up each identifier and copies what the machine and its register report into text rows, so
 * drawing the listing needs no machine object.
 */
#include "polling/machine_listing.h"

#include "polling/machine.h"
#include "registers/ecr.h"

QStringList TMachineListingRow::Cells() const
{
    // Has to keep the order of ColumnHeaders, since cells and headers match by position alone.
    return {Id, Store, Machine, Rom, ProgId, Mfg, Model, Port, Baud, Switch, SwitchType};
}

TMachineListing BuildMachineListing(const QStringList &ids)
{
    TMachineListing listing;
    for (const QString &id : ids) {
        std::unique_ptr<tMachine> machine = FindMachine(id);
        if (!machine)
            continue;
        TMachineListingRow row;
        row.Id = machine->MachineId();
        row.Store = QString::number(machine->StoreNumber());
        row.Machine = QString::number(machine->MachineNumber());
        row.ProgId = machine->ProgramID();
        // A machine without a register still gets its row, with Rom, Mfg and Model left empty.
        if (const tEcr *ecr = machine->GetEcr()) {
            row.Rom = ecr->RomName();
            row.Mfg = ecr->MfgName();
            row.Model = ecr->ModelName();
        }
        row.Port = machine->CommPort();
        row.Baud = QString::number(machine->BaudRate());
        row.Switch = QString::number(machine->SwitchNumber());
        row.SwitchType = machine->SwitchType();
        listing.Rows.push_back(std::move(row));
    }
    return listing;
}
