#pragma once

#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class tEcrRpt;

namespace kwa::db {
class Database;
class Table;
} // namespace kwa::db

// The ranges of a consolidation: dates (whole days), stores and machines,
// and the poll type ("ALL", "X", "Z") and area ("ALL", "AREA 1" to "AREA 5").
struct TConsolidationRanges
{
    QDate StartDate;
    QDate EndDate;
    int FirstStore = 0;
    int LastStore = 0;
    int FirstMachine = 0;
    int LastMachine = 0;
    QString PollType = QStringLiteral("ALL");
    QString PolledArea = QStringLiteral("ALL");
    bool ExportToFile = false;
};

// The poll-index values of the poll a consolidation takes as its model.
struct TConsolidationModel
{
    QString EcrRptClass;
    QString EcrClass;
    QString ReportName;
};

// Adds up the stored polls of one report over ranges of dates, stores and
// machines into one temporary poll: a poll-index row marked as consolidated
// ("Misc Info 3" -1) and one report row per group of the summing query.
//
// The qualifying polls are chosen by bound conditions on the poll index and
// reach the summing query as a sub-select, so any number of polls works and
// no outside value becomes SQL text. What is summed and grouped comes from
// the report object's lists (SQLFieldsList, SQLGroupList, SQLSumFieldsList)
// or, for reports without lists, from the table's structure: key fields are
// grouped, other numbers summed, logical fields left out, texts taken from
// the most recent source row with the same key.
//
// The rows are gathered first and written in one short transaction that
// pumps no messages; a value or row that cannot be stored is kept in
// Problems(), never dropped silently. Remove() deletes the temporary poll.
// No widgets; one thread.
class TPollConsolidation
{
public:
    TPollConsolidation(tEcrRpt &report, TConsolidationModel model, TConsolidationRanges ranges);
    ~TPollConsolidation();

    // Financial, Electronic Journal, Inventory, Product Mix, Clock Punches
    // and the Open Orders Track reports cannot be consolidated.
    static bool CanConsolidate(const QString &ecrClass, const QString &ecrRptClass);

    // The ids of the qualifying polls, in poll id order.
    QList<int> QualifyingPolls();
    // The select list, the from/where line and the group-by line of the
    // summing query (for messages and tests).
    QStringList SummingSql();
    // Runs the summing query and stores the consolidated poll; answers its
    // poll id. Engine errors of the query pass to the caller, with nothing
    // stored.
    int Build(const std::function<void(int row)> &progress = {});
    // Deletes the consolidated poll's report rows and its poll-index row.
    void Remove();

    int NewPollId() const { return m_newPollId; }
    // What could not be stored: "Error writing to SQL table" with the column,
    // and rows that could not be posted.
    const QStringList &Problems() const { return m_problems; }

private:
    struct Column;
    void Prepare();
    QString QualifyingSelect(QList<QVariant> &params) const;
    QString Ref(const QString &field) const;

    tEcrRpt &m_report;
    TConsolidationModel m_model;
    TConsolidationRanges m_ranges;
    std::shared_ptr<kwa::db::Database> m_db;
    QString m_table;
    QString m_pollIndex;
    bool m_prepared = false;
    bool m_withLists = false;
    QList<std::shared_ptr<Column>> m_columns;
    QStringList m_groupBy;
    QStringList m_keyFields;
    int m_newPollId = 0;
    QStringList m_problems;
};

// "Consolidation Ranges": the dates, stores, machines, poll type and area of
// a consolidation, and whether to export its result. "OK" accepts the ranges
// when the four numbers convert, the last store and machine are not below
// the first and the end date is not before the start date; otherwise "Options
// Not OK" and the window stays open.
class TfrmConsolidate : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmConsolidate(QWidget *parent = nullptr);

    void btnOKClick();
    TConsolidationRanges Ranges() const;

    QDateEdit *BeginDate;
    QDateEdit *StopDate;
    QLineEdit *edtFirstStore;
    QLineEdit *edtLastStore;
    QLineEdit *edtFirstMachine;
    QLineEdit *edtLastMachine;
    QComboBox *cbxType;
    QComboBox *cbxArea;
    QCheckBox *cbxExport;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    int FirstStore = 0;
    int LastStore = 0;
    int FirstMachine = 0;
    int LastMachine = 0;
};

// "Consolidation Status": the current step and, once the result rows are
// written, a progress bar that advances per row and starts again at 100.
class TfrmStatus : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmStatus(QWidget *parent = nullptr);

    // Shows the step and lets pending messages run.
    void SetStatus(const QString &text);
    void ShowProgress();
    void Advance();

    QLabel *lblStatus;
    QProgressBar *brProgress;
};
