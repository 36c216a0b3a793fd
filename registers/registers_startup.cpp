/*
 * Runs the layer's registration functions one after another, once per process, behind a flag set
 * before the first of them.
 */
#include "registers/registers_startup.h"

#include "registers/comm_kwa.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_prg.h"
#include "registers/ecr_rpt.h"

void RegisterRegisterClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterEcrPrgClasses();
    RegisterEcrRptClasses();
    RegisterEcrKwa3000Classes();
    RegisterKwaCommModule();
}
