#pragma once

#include "registers/ecr_rpt_kwa3000.h"

#include "platform/db/definitions.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The reports of the Kwa 3000 line: one class per report and firmware
// variant, as the firmware classes create them (ecr_kwa3000_firmware.h), plus
// the parts of the report chains that are read behind a report (the financial
// parts, the time period sub-reports, the clock punches) and the open orders
// base. Stored records and poll-index rows name these classes.
//
// Each class answers its identity: RptCode (the report code the link sends),
// RptName, TableName (where it is not the class name), the report form and
// option window by class name, and NextRptClass for the financial chain. A
// class inherits what it does not declare. Record layouts, table
// descriptions and presentation come from each class's decoding
// (tKwa3000RptDecoding below), which the report decoding library registers.
//
// Everything runs on the program's one thread.

// Declarations of the identity a report class changes.
#define KWA3000_RPT_CODE uint8_t RptCode() const override;
#define KWA3000_RPT_NAME QString RptName() const override;
#define KWA3000_RPT_TABLE QString TableName() const override;
#define KWA3000_RPT_FORM TReportFormClass ReportFormClass() const override;
#define KWA3000_RPT_OPTIONS TOptionsFormClass OptionsFormClass() const override;
#define KWA3000_RPT_NEXT const TClassRef *NextRptClass() const override;

#define KWA3000_REPORT_CLASS(Class, Parent, ...) KWA_ECR_FNCT_CLASS(Class, Parent, __VA_ARGS__)

// The decoding of a report class: its record layout and table, how it cuts
// and decodes its blocks, and how it shows a stored poll. The report decoding
// library supplies one per class at start-up (RegisterKwa3000RptDecoding); a
// report object makes its own on first use from the registration of its class
// or, failing that, of its nearest ancestor class that has one. Without any,
// the report keeps the behaviour of the 3000 base, which the defaults here
// give. A decoding lives as long as its report object and may keep state of
// its own between records and polls (program tables found, held-over bytes).
class tKwa3000RptDecoding
{
public:
    explicit tKwa3000RptDecoding(tEcrRptKwa3000 &report)
        : m_report(report)
    { }
    virtual ~tKwa3000RptDecoding();
    tKwa3000RptDecoding(const tKwa3000RptDecoding &) = delete;
    tKwa3000RptDecoding &operator=(const tKwa3000RptDecoding &) = delete;

    tEcrRptKwa3000 &Report() const { return m_report; }

    virtual int16_t PrgRecSize() const;
    virtual int16_t TrailerBytes() const;
    virtual int16_t HeaderBytes() const;
    virtual int16_t RecsPerBlock() const;
    virtual kwa::db::TableDef DescribeTable() const;
    virtual void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position);
    virtual void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer);
    virtual void AfterReadTransfer(TWorkFile &file);
    virtual void Present(bool print, int32_t pollId);
    // The lists the poll browser's consolidation sums by: grouping fields,
    // summed fields, selected fields; none in the base.
    virtual std::optional<QStringList> ConsolidationGroupList() const;
    virtual std::optional<QStringList> ConsolidationSumFieldsList() const;
    virtual std::optional<QStringList> ConsolidationFieldsList() const;

private:
    tEcrRptKwa3000 &m_report;
};

using TKwa3000RptDecodingMaker = std::function<std::unique_ptr<tKwa3000RptDecoding>(tEcrRptKwa3000 &report)>;
// Registers the decoding of the report class of that exact name; a second
// registration of a name replaces the first (for objects made afterwards).
void RegisterKwa3000RptDecoding(const QString &className, TKwa3000RptDecodingMaker maker);

// Declarations of a report class whose decoding comes from its registered
// tKwa3000RptDecoding (every class derived directly from tEcrRptKwa3000; its
// descendants inherit it).
#define KWA3000_RPT_DECODED                                                                                  \
    int16_t PrgRecSize() const override;                                                                     \
    int16_t TrailerBytes() const override;                                                                   \
    int16_t HeaderBytes() const override;                                                                    \
    int16_t RecsPerBlock() const override;                                                                   \
    kwa::db::TableDef DescribeTable() const override;                                                        \
    void DecodeRecord(kwa::db::Table &table, const TRecBuffer &buffer, int recordIndex, int &position)       \
        override;                                                                                            \
    void DecodeBlock(kwa::db::Table &table, const TRecBuffer &buffer) override;                              \
    void AfterReadTransfer(TWorkFile &file) override;                                                        \
    void Present(bool print, int32_t pollId) override;                                                       \
    void SetSQLGroupList() override;                                                                          \
    void SetSQLFieldsList() override;                                                                         \
    void SetSQLSumFieldsList() override;                                                                      \
    /* The decoding of this object, made on first use. */                                                    \
    tKwa3000RptDecoding &Decoding() const;                                                                   \
                                                                                                             \
private:                                                                                                     \
    mutable std::unique_ptr<tKwa3000RptDecoding> m_decoding;                                                 \
                                                                                                             \
public:

// Cashier, coupon, clock punches (read behind a time keeping report), day
// and shift.
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000Cashier, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Cshr303, tEcrRptKwa3000Cashier)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Coupon, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000ClkPnchs, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(tEcrRptKwa3000DayShift, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(tEcrRptKwa3000DayShift303, tEcrRptKwa3000DayShift, KWA3000_RPT_TABLE)

// Electronic journal, inventory, major groups. The major group table is
// "tEcrRptKwa3000MajGroup", or "tEcrRptKwa3000MajorGroup" when "Value" of the
// settings section "Quelby" is true; its form is TQrEcrRptKwa3000MjrGrp, or
// TQrEcrRptKwa3000MjrGrp2 when "Value" of section "Quorvel" is true. Both are
// read afresh at every call.
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000Ej, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Invt, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(tEcrRptKwa3000MajorGroup, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM)

// The financial report and its chain: Financial, Sales, Receipts, Memo, System
// Balancing, Table Service, read one after the other from one transfer file.
// The firmware chooses the layout: the base classes (2.26, 3.02), the 224
// classes (up to 2.25, 4.02, 4.03) or the 303 classes (3.03 to 3.05). The
// variants share their base's table, except the 3.03 Table Service.
KWA3000_REPORT_CLASS(tEcrRptKwa3000Financial, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Fncl224, tEcrRptKwa3000Financial, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Fncl303, tEcrRptKwa3000Financial, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000Sales, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Sales224, tEcrRptKwa3000Sales, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Sales303, tEcrRptKwa3000Sales, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Receipts, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Rcpts224, tEcrRptKwa3000Receipts, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Rcpts303, tEcrRptKwa3000Receipts, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000Memo, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Memo224, tEcrRptKwa3000Memo, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000Memo303, tEcrRptKwa3000Memo, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000SysBal, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000SysBal224, tEcrRptKwa3000SysBal, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(tEcrRptKwa3000SysBal303, tEcrRptKwa3000SysBal, KWA3000_RPT_NEXT)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000TblSrvc, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(tEcrRptKwa3000TblSrvc224, tEcrRptKwa3000TblSrvc)
KWA3000_REPORT_CLASS(tEcrRptKwa3000TblSrvc303, tEcrRptKwa3000TblSrvc, KWA3000_RPT_TABLE)

// Open orders: the base of tracks 1 and 2 (created by no firmware), the V4
// variants of firmware 4.02 on, and track 3.
KWA3000_REPORT_CLASS(tEcrRptKwa3000Lane12, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(tEcrRptKwa3000OpnOrdTrk1, tEcrRptKwa3000Lane12, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(tEcrRptKwa3000OpnOrdTrk1V4, tEcrRptKwa3000OpnOrdTrk1)
KWA3000_REPORT_CLASS(tEcrRptKwa3000OpnOrdTrk2, tEcrRptKwa3000Lane12, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(tEcrRptKwa3000OpnOrdTrk2V4, tEcrRptKwa3000OpnOrdTrk2)
KWA3000_REPORT_CLASS(tEcrRptKwa3000OpnOrdTrk3, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)

// Items, product mix, product projection (the base of the seven weekday
// reports), sales and labour, special item stock, sub groups.
KWA3000_REPORT_CLASS(tEcrRptKwa3000PLU, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(tEcrRptKwa3000PLUBySubGroup, tEcrRptKwa3000PLU, KWA3000_RPT_NAME KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(tEcrRptKwa3000ProductMix, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(tEcrRptKwa3000ProductProjection, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000PrdPrjSun, tEcrRptKwa3000ProductProjection, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000PrdPrjMon, tEcrRptKwa3000ProductProjection, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000PrdPrjTue, tEcrRptKwa3000ProductProjection, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000PrdPrjWed, tEcrRptKwa3000ProductProjection, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000PrdPrjThu, tEcrRptKwa3000ProductProjection, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000PrdPrjFri, tEcrRptKwa3000ProductProjection, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000PrdPrjSat, tEcrRptKwa3000ProductProjection, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(tEcrRptKwa3000SalesLabor, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM)
KWA3000_REPORT_CLASS(tEcrRptKwa3000SpcItmStk, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000SubGroup, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM)

// Time keeping (table "tEcrRptKwa3000TimeKeep", or "tEcrRptKwa3000TimeKeeping"
// when "Value" of section "Quelby" is true) and its Z2 and Z3 variants.
KWA3000_REPORT_CLASS(tEcrRptKwa3000TimeKeeping, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(tEcrRptKwa3000TimeKeepingZ2, tEcrRptKwa3000TimeKeeping,
    KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000TimeKeepingZ3, tEcrRptKwa3000TimeKeepingZ2, KWA3000_RPT_CODE KWA3000_RPT_NAME)

// Time period (table "tEcrRptKwa3000TimePer", or "tEcrRptKwa3000TimePeriod"
// when "Value" of section "Quelby" is true) and the sub-reports read behind
// it: eat in, take out, track 1 and 2 (in the time period table) and groups.
KWA3000_REPORT_CLASS(tEcrRptKwa3000TimePeriod, tEcrRptKwa3000,
    KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_TABLE KWA3000_RPT_FORM KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(
    tEcrRptKwa3000TpEatIn, tEcrRptKwa3000TimePeriod, KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_OPTIONS)
KWA3000_REPORT_CLASS(tEcrRptKwa3000TpTakeOut, tEcrRptKwa3000TpEatIn, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(tEcrRptKwa3000TpTrack1, tEcrRptKwa3000TpEatIn, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(tEcrRptKwa3000TpTrack2, tEcrRptKwa3000TpEatIn, KWA3000_RPT_CODE KWA3000_RPT_NAME)
KWA3000_REPORT_CLASS(tEcrRptKwa3000TpGrp, tEcrRptKwa3000, KWA3000_RPT_DECODED KWA3000_RPT_CODE KWA3000_RPT_NAME KWA3000_RPT_FORM)

// Registers every class of this file with the report body procedures (and the
// report bases first); later calls do nothing.
void RegisterKwa3000ReportClasses();
