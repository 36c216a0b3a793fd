/*
 * Registers the windows and print layouts for time and attendance: the windows go in through
 * RegisterPrgWindow, the layouts through a factory that RegisterLayout builds for each class.
 */
#include "programming_ui/time_attendance_windows.h"

#include "programming_ui/frm_ecr_prg_kwa3000_auth_lvls.h"
#include "programming_ui/frm_ecr_prg_kwa3000_employee.h"
#include "programming_ui/frm_ecr_prg_kwa3000_ta_files.h"
#include "programming_ui/frm_ecr_prg_kwa3000_ta_qr.h"

namespace {

template<class L> void RegisterLayout(const QString &className)
{
    // The return type is spelled out because make_unique gives a unique_ptr to L, which has to
    // convert to the base type: a layout class must derive from TFrmEcrPrgMntGrdQr. Ownership
    // passes to whoever calls the factory.
    RegisterPrintLayout(className, [](QWidget *owner) -> std::unique_ptr<TFrmEcrPrgMntGrdQr> {
        return std::make_unique<L>(owner);
    });
}

} // namespace

void RegisterTimeAttendanceWindows()
{
    RegisterPrgWindow<TFrmEcrPrgKwa3000TaFiles>(QStringLiteral("TFrmEcrPrgKwa3000TaFiles"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000AuthLvls>(QStringLiteral("TFrmEcrPrgKwa3000AuthLvls"));
    RegisterPrgWindow<TFrmEcrPrgKwa3000AuthLvls304>(QStringLiteral("TFrmEcrPrgKwa3000AuthLvls304"));
    RegisterPrgWindow<TfrmEcrPrgKwa3000Employee>(QStringLiteral("TfrmEcrPrgKwa3000Employee"));
    RegisterLayout<TFrmEcrPrgKwa3000JobCodesQr>(QStringLiteral("TFrmEcrPrgKwa3000JobCodesQr"));
    RegisterLayout<TFrmEcrPrgKwa3000PayRatesQr>(QStringLiteral("TFrmEcrPrgKwa3000PayRatesQr"));
    RegisterLayout<TFrmEcrPrgKwa3000AuthLvlsQr>(QStringLiteral("TFrmEcrPrgKwa3000AuthLvlsQr"));
    RegisterLayout<TfrmEcrPrgKwa3000EmployeeQr>(QStringLiteral("TfrmEcrPrgKwa3000EmployeeQr"));
}
