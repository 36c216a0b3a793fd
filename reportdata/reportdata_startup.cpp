#include "reportdata/reportdata_startup.h"

#include "reportdata/kwa3000_cashier_reports.h"
#include "reportdata/kwa3000_coupon_punch_reports.h"
#include "reportdata/kwa3000_financial_reports.h"
#include "reportdata/kwa3000_group_reports.h"
#include "reportdata/kwa3000_journal_report.h"
#include "reportdata/kwa3000_plu_reports.h"

void RegisterReportDataClasses()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterFinancialDecodings();
    RegisterJournalDecoding();
    RegisterGroupDecodings();
    RegisterCashierDecodings();
    RegisterCouponPunchDecodings();
    RegisterPluDecodings();
}
