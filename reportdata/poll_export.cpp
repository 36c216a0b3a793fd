/*
 * Picks the writer of TKDBBackup for one stored poll and composes the lines around a consolidated
 * one. The caller copies the poll-index row into a TExportPoll, and ExportStoredPoll finds the
 * report's table through its class name and branches on the format. A format without a branch of
 * its own ends in the plain ExportPoll. ModelCode decides both whether the item-list writer is
 * used and whether the frame is left out.
 */
#include "reportdata/poll_export.h"

#include "core/kdb_backup.h"
#include "core/object_record.h"
#include "core/settings_file.h"
#include "platform/db/table.h"
#include "registers/ecr_rpt.h"

#include <QStringList>

using kwa::db::Table;

int ReadExportFormat()
{
    return OpenSettingsFile(QStringLiteral("ExportFormat"))->readInteger(QStringLiteral("Format"), 0);
}

TExportPoll TExportPoll::FromPollIndex(Table &pollIndex)
{
    auto text = [&](const char *name) { return pollIndex.fieldByName(QLatin1String(name)).asString(); };
    auto number = [&](const char *name) { return pollIndex.fieldByName(QLatin1String(name)).asInteger(); };
    auto date = [&](const char *name) {
        // Dates are taken as their stored day number. ExportDate relies on an empty date coming
        // out as 0 days.
        return TDateTime::FromDays(pollIndex.fieldByName(QLatin1String(name)).storedValue().toDouble());
    };
    TExportPoll poll;
    poll.PollId = number("Poll Id");
    poll.EcrRptClass = text("EcrRptClass");
    poll.ReportName = text("Report Name");
    poll.MachineId = text("Machine Id");
    poll.PollType = text("Poll Type");
    poll.PolledArea = text("Polled Area");
    poll.StoreNumber = number("Store Number");
    poll.MachineNumber = number("Machine Number");
    poll.ZCounter = number("Z Counter");
    poll.PollDate = date("Poll Date");
    poll.EcrDate = date("Ecr Date");
    return poll;
}

TDateTime TExportPoll::ExportDate() const
{
    return EcrDate.Days() != 0 ? EcrDate : PollDate;
}

QString TExportPoll::ModelCode() const
{
    // Both tests have to hold: a poll of this class under another report name gets no model code
    // and so goes to the plain writer.
    if (EcrRptClass == QLatin1String("tEcrRptKwa3000PLU") && ReportName == QLatin1String("PLU"))
        return QStringLiteral("3000");
    return {};
}

QString ReportTableName(const QString &reportClass)
{
    // The blank object is made only to be asked for its table name and is freed on return. The
    // cast gives null for a registered class that is not a report.
    std::unique_ptr<TObject> object = StreamableClassByName(reportClass).CreateBlank();
    const auto *report = dynamic_cast<const tEcrRpt *>(object.get());
    if (!report)
        throw Exception(QStringLiteral("The class %1 is no report.").arg(reportClass));
    return report->TableName();
}

void ExportStoredPoll(TKDBBackup &backup, const TExportPoll &poll, int format, const QString &fileName)
{
    // Resolved before the format is looked at, so an unknown class raises before a writer is
    // called, whatever the format.
    const QString table = ReportTableName(poll.EcrRptClass);
    const TDateTime date = poll.ExportDate();
    switch (format) {
    case efLocation:
        backup.ExportPollByLocation(
            table, poll.PollId, fileName, date, poll.StoreNumber, poll.MachineNumber, poll.ZCounter);
        return;
    case efReportType:
        backup.ExportPollByReportType(table, poll.PollId, fileName, poll.ReportName, date, poll.StoreNumber,
            poll.MachineNumber, poll.ZCounter);
        return;
    case efArea:
        backup.ExportPollByArea(table, poll.PollId, fileName, date, poll.StoreNumber, poll.MachineNumber,
            poll.ZCounter, poll.PollType, poll.PolledArea);
        return;
    case efFoodTrak:
    case efFixedWidth:
        // The Food-Trak item writers and the fixed-width line serve the item
        // reports of other register lines; this line's polls all take the
        // plain Food-Trak layout.
        backup.ExportFoodTrak(table, poll.PollId, fileName, date, poll.StoreNumber, poll.MachineNumber);
        return;
    case efDenView:
        // Without a model code the poll leaves the switch and is written by ExportPoll below: a
        // time period poll in format 5 comes out as in format 0.
        if (!poll.ModelCode().isEmpty()) {
            backup.ExportDenViewPlu(
                table, poll.PollId, poll.ModelCode(), fileName, date, poll.StoreNumber, poll.MachineNumber);
            return;
        }
        break;
    default:
        break;
    }
    backup.ExportPoll(table, poll.PollId, fileName);
}

int ConsolidatedExportFormat(int format)
{
    // Area (3) becomes 0, for example, while 5 stays 5.
    return format == efDenView ? efDenView : efPollId;
}

bool FramesConsolidatedExport(int format, const TExportPoll &poll)
{
    // The same condition sends the poll to ExportDenViewPlu in ExportStoredPoll. If one of the two
    // changes, the other has to follow, or frame lines would end up around an item list.
    return !(format == efDenView && !poll.ModelCode().isEmpty());
}

QString ConsolidatedHeaderLine(const TExportPoll &poll)
{
    return QStringList {QStringLiteral("!CONSOLIDATED"), poll.ReportName, TKDBBackup::ShortDateText(poll.PollDate),
        TKDBBackup::ShortDateText(poll.ExportDate()), poll.MachineId, QString::number(poll.StoreNumber),
        QString::number(poll.MachineNumber), QString::number(poll.ZCounter)}
        .join(QLatin1Char(','));
}

QString ConsolidatedFooterLine()
{
    return QStringLiteral("!ENDCONSOLIDATED");
}

bool IsFinancialReportClass(const QString &reportClass)
{
    return reportClass.contains(QLatin1String("tEcrRptKwa3000Financial"), Qt::CaseInsensitive)
        || reportClass.contains(QLatin1String("tEcrRptKwa3000Fncl"), Qt::CaseInsensitive);
}
