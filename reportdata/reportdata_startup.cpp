/*
 * Calls the registration function of each report family in turn, once per run of the program, so
 * that a report class name leads to its decoding.
 */
#include "reportdata/reportdata_startup.h"

#include "reportdata/kwa3000_cashier_reports.h"
#include "reportdata/kwa3000_coupon_punch_reports.h"
#include "reportdata/kwa3000_financial_reports.h"
#include "reportdata/kwa3000_group_reports.h"
#include "reportdata/kwa3000_journal_report.h"
#include "reportdata/kwa3000_plu_reports.h"
#include "reportdata/kwa3000_product_reports.h"
#include "reportdata/kwa3000_stock_order_reports.h"
#include "reportdata/kwa3000_time_keeping_reports.h"
#include "reportdata/kwa3000_time_period_reports.h"

void RegisterReportDataClasses()
{
    static bool done = false;
    if (done)
        return;
    // Set before the registrations, so a call that comes in while they run returns at once. If one
    // of them raises, a later call does not repeat them.
    done = true;
    RegisterFinancialDecodings();
    RegisterJournalDecoding();
    RegisterGroupDecodings();
    RegisterCashierDecodings();
    RegisterCouponPunchDecodings();
    RegisterPluDecodings();
    RegisterProductDecodings();
    RegisterTimePeriodDecodings();
    RegisterTimeKeepingDecodings();
    RegisterStockOrderDecodings();
}
