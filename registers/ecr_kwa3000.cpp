/*
 * Answers for the 3000 model level: it names itself, lists its firmware classes, has the link
 * module made by name and passes the choice of a driver on to SelectModel.
 */
#include "registers/ecr_kwa3000.h"

#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers/kwa3000_program_classes.h"
#include "registers/kwa3000_report_classes.h"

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
    // Set before the work, so a call made while registration is still under way returns at once.
    done = true;
    RegisterEcrClasses();
    RegisterEcrPrgKwa3000MemAllocClasses();
    RegisterKwa3000ProgramClasses();
    RegisterKwa3000ReportClasses();
    RegisterEcrStreamable(tEcrKwa3000::StaticClass());
    RegisterKwa3000FirmwareClasses();
}
