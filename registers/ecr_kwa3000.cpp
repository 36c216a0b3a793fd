#include "registers/ecr_kwa3000.h"

#include "platform/db/database.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers/kwa3000_program_classes.h"
#include "registers/kwa3000_report_classes.h"

#include <QHash>
#include <QStringList>

namespace {

// The copies the link delivered, by the register they were read from.
QHash<QString, TMemAllocCopy> &KeptCopies()
{
    static QHash<QString, TMemAllocCopy> copies;
    return copies;
}

// What tells the driver's register apart (DeliveredMemAlloc); empty when
// the driver belongs to no machine or has no memory allocation table.
QString RegisterKey(const tEcrKwa3000 &driver)
{
    TPollMachineIdentity machine;
    if (!driver.PollMachineIdentity(machine))
        return {};
    for (const tEcrPrg *prg : driver.PrgList()) {
        if (!prg->Is<tEcrPrgKwa3000MemAlloc>())
            continue;
        std::shared_ptr<kwa::db::Database> db;
        try {
            db = prg->PrgDatabase();
        } catch (const std::exception &) {
            return {};
        }
        if (!db)
            return {};
        return QStringList {machine.MachineId, QString::number(machine.StoreNumber),
            QString::number(machine.MachineNumber), driver.ClassName(), prg->Prefix(), db->engineName(),
            db->folder(), db->filePath()}
            .join(QChar(0));
    }
    return {};
}

} // namespace

const TMemAllocCopy &tEcrKwa3000::DeliveredMemAlloc() const
{
    static const TMemAllocCopy none;
    if (MemAllocCopy != none)
        return MemAllocCopy;
    const QString key = RegisterKey(*this);
    if (key.isEmpty())
        return MemAllocCopy;
    const auto kept = KeptCopies().constFind(key);
    return kept != KeptCopies().cend() ? *kept : MemAllocCopy;
}

void tEcrKwa3000::KeepDeliveredMemAlloc() const
{
    const QString key = RegisterKey(*this);
    if (!key.isEmpty())
        KeptCopies().insert(key, MemAllocCopy);
}

QString tEcrKwa3000::ModelName() const
{
    return QStringLiteral("3000");
}

QList<const TClassRef *> tEcrKwa3000::GetModelClasses() const
{
    return Kwa3000FirmwareClasses();
}

QObject *tEcrKwa3000::MakeCommModule(QObject *owner)
{
    return CreateCommModule(QStringLiteral("TdmCommKwa"), owner);
}

void tEcrKwa3000::GetModel(tEcr *&chosen)
{
    SelectModel(chosen, 2);
}

void RegisterEcrKwa3000Classes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterEcrClasses();
    RegisterEcrPrgKwa3000MemAllocClasses();
    RegisterKwa3000ProgramClasses();
    RegisterKwa3000ReportClasses();
    RegisterEcrStreamable(tEcrKwa3000::StaticClass());
    RegisterKwa3000FirmwareClasses();
}
