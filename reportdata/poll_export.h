#pragma once

#include "core/value_formats.h"

#include <QString>

#include <cstdint>

class TKDBBackup;

namespace kwa::db {
class Table;
}

// The export of stored polls as text files for other back-office products:
// which writer of TKDBBackup a poll goes through, chosen by the export format
// of the settings ("ExportFormat"/"Format") and by the kind of report, and the
// lines that frame a consolidated poll. The poll browser decides which polls
// and which file (reports/); this unit only writes.

// The export formats, as the preferences offer them: 0 "Poll ID", 1
// "Location", 2 "Report Type", 3 "Area", 4 "Food-Trak", 5 "DenView500 (PLU
// Only)", and 6, reached only by editing the settings file.
enum TExportFormat : int
{
    efPollId = 0,
    efLocation = 1,
    efReportType = 2,
    efArea = 3,
    efFoodTrak = 4,
    efDenView = 5,
    efFixedWidth = 6,
};

// "Format" of the settings section "ExportFormat" (default 0).
int ReadExportFormat();

// What an export takes of a poll-index row.
struct TExportPoll
{
    int32_t PollId = 0;
    QString EcrRptClass;
    QString ReportName;
    QString MachineId;
    QString PollType;
    QString PolledArea;
    int32_t StoreNumber = 0;
    int32_t MachineNumber = 0;
    int32_t ZCounter = 0;
    TDateTime PollDate;
    TDateTime EcrDate;

    // The values of the row the poll index stands on.
    static TExportPoll FromPollIndex(kwa::db::Table &pollIndex);
    // "Ecr Date", or "Poll Date" when "Ecr Date" is empty.
    TDateTime ExportDate() const;
    // The model text of the item-list writers: "3000" for the Kwa 3000 item
    // report (class "tEcrRptKwa3000PLU", report name "PLU"); empty for every
    // other poll.
    QString ModelCode() const;
};

// The table of a report class, from an object of the class registered under
// that name. Raises the registry's error for a class nobody registered, and
// Exception for a registered class that is no report.
QString ReportTableName(const QString &reportClass);

// Writes one poll into the file with the writer of the format (the writers'
// errors pass to the caller):
//  0 ExportPoll; 1 ExportPollByLocation; 2 ExportPollByReportType;
//  3 ExportPollByArea; 4 and 6 ExportFoodTrak; 5 ExportDenViewPlu when the
//  poll has a model code, else ExportPoll. Any other value writes as 0.
void ExportStoredPoll(TKDBBackup &backup, const TExportPoll &poll, int format, const QString &fileName);

// A consolidated poll is written in format 0, or 5 when that is the format.
int ConsolidatedExportFormat(int format);
// A consolidated poll is framed unless it is written as a model's item list.
bool FramesConsolidatedExport(int format, const TExportPoll &poll);
// "!CONSOLIDATED," report name, the first date (of "Poll Date"), the last
// date (ExportDate), "Machine Id", "Store Number", "Machine Number" and "Z
// Counter", joined by ",". For a consolidated poll the last four hold the
// first store, the last store, the first machine and the last machine.
QString ConsolidatedHeaderLine(const TExportPoll &poll);
// "!ENDCONSOLIDATED".
QString ConsolidatedFooterLine();

// The Financial report (class name containing "tEcrRptKwa3000Financial" or
// "tEcrRptKwa3000Fncl", in any case), which is exported with its five parts.
bool IsFinancialReportClass(const QString &reportClass);
