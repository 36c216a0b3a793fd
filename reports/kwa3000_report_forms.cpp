/*
 * Ties the class names of the report forms to factories that build them.
 * RegisterKwa3000ReportForms passes each name with its type to the Register template, which hands
 * RegisterReportForm a lambda for that type. No form is built during registration; one comes into
 * being only when its lambda is called with the report that owns it.
 */
#include "reports/kwa3000_report_forms.h"

#include "registers/form_factories.h"
#include "reports/kwa3000_cashier_forms.h"
#include "reports/kwa3000_financial_forms.h"
#include "reports/kwa3000_item_forms.h"
#include "reports/kwa3000_journal_forms.h"
#include "reports/kwa3000_time_keeping_forms.h"
#include "reports/kwa3000_time_period_forms.h"

namespace {

// Form must be constructible from the owner alone. Each call of the lambda returns a new form held
// by a unique_ptr, so the caller owns it and forms are not shared between calls.
template<class Form> void Register(const char *className)
{
    // QLatin1String keeps only a pointer to the characters, which is fine for the string literals
    // passed below, as they live as long as the program.
    RegisterReportForm(QLatin1String(className), [](tEcrRpt &owner) { return std::make_unique<Form>(owner); });
}

} // namespace

void RegisterKwa3000ReportForms()
{
    // The compiler checks the type but not the string, so a misspelt name still builds and
    // registers the form under the wrong key. Keep both spellings the same when adding or renaming
    // a form.
    Register<TQrEcrRptKwa3000Plu>("TQrEcrRptKwa3000Plu");
    Register<TQrEcrRptKwa3000PluBySubGroup>("TQrEcrRptKwa3000PluBySubGroup");
    Register<TQrEcrRptKwa3000MjrGrp>("TQrEcrRptKwa3000MjrGrp");
    Register<TQrEcrRptKwa3000MjrGrp2>("TQrEcrRptKwa3000MjrGrp2");
    Register<TQrEcrRptKwa3000SubGrp>("TQrEcrRptKwa3000SubGrp");
    Register<TQrEcrRptKwa3000SplItmStk>("TQrEcrRptKwa3000SplItmStk");
    Register<TQrEcrRptKwa3000Invt>("TQrEcrRptKwa3000Invt");
    Register<TQrEcrRptKwa3000TimePrd>("TQrEcrRptKwa3000TimePrd");
    Register<TQrEcrRptKwa3000TimePrdGrp>("TQrEcrRptKwa3000TimePrdGrp");
    Register<TQrEcrRptKwa3000PMix>("TQrEcrRptKwa3000PMix");
    Register<TQrEcrRptKwa3000PProj>("TQrEcrRptKwa3000PProj");
    Register<TQrEcrRptKwa3000SlsLbr>("TQrEcrRptKwa3000SlsLbr");
    Register<TQrEcrRptKwa3000TimeKpng>("TQrEcrRptKwa3000TimeKpng");
    Register<TQrEcrRptKwa3000Trk12>("TQrEcrRptKwa3000Trk12");
    Register<TQrEcrRptKwa3000OpnOrd3>("TQrEcrRptKwa3000OpnOrd3");
    Register<TQrEcrRptKwa3000Cpn>("TQrEcrRptKwa3000Cpn");
    Register<TQrEcrRptKwa3000ClrkPnchs>("TQrEcrRptKwa3000ClrkPnchs");
    Register<TQrEcrRptKwa3000Ej>("TQrEcrRptKwa3000Ej");
    Register<TQrEcrRptKwa3000Cshr>("TQrEcrRptKwa3000Cshr");
    Register<TQrEcrRptKwa3000DayShift>("TQrEcrRptKwa3000DayShift");
    Register<TQrEcrRptKwa3000Financial>("TQrEcrRptKwa3000Financial");
    Register<TQrEcrRptKwa3000Financial2>("TQrEcrRptKwa3000Financial2");
    Register<TQrEcrRptKwa3000Sales>("TQrEcrRptKwa3000Sales");
    Register<TQrEcrRptKwa3000Receipts>("TQrEcrRptKwa3000Receipts");
    Register<TQrEcrRptKwa3000Memo>("TQrEcrRptKwa3000Memo");
    Register<TQrEcrRptKwa3000SysBal>("TQrEcrRptKwa3000SysBal");
    Register<TQrEcrRptKwa3000TblSrvc>("TQrEcrRptKwa3000TblSrvc");
}
