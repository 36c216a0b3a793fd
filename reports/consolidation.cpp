/*
 * Picks stored polls by ranges, sums their report rows with one grouped query and writes the sums
 * back as a new poll; two windows ask for the ranges and show progress. Prepare sorts the fields
 * once into m_columns, m_groupBy and m_keyFields, on which the later steps depend.
 * QualifyingSelect produces the poll filter together with its bound values; SummingSql embeds that
 * text and Build binds the values in the same order. Build reads everything before it writes, and
 * leaves the new id in m_newPollId for Remove.
 */
#include "reports/consolidation.h"

#include "core/global_databases.h"
#include "platform/db/field.h"
#include "platform/db/query.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/date_time_typing.h"
#include "platform/db/table.h"
#include "platform/eventloop/event_loop.h"
#include "platform/ui/message_dialogs.h"
#include "registers/ecr_rpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using kwa::db::FieldKind;
using kwa::db::Query;
using kwa::db::Table;

namespace {

const QString PollIdField = QStringLiteral("Poll Id");
// SummingSql puts this in front of a summed column through resultName(), and Build cuts it off
// again to find the target field, so both must use the same text.
const QString SumPrefix = QStringLiteral("SUM OF ");

bool IsTextKind(FieldKind kind)
{
    return kind == FieldKind::Alpha || kind == FieldKind::Memo;
}

bool IsSummable(FieldKind kind)
{
    return kind == FieldKind::Short || kind == FieldKind::Long || kind == FieldKind::Number
        || kind == FieldKind::Money;
}

// Grouped fields of these kinds stay out of m_keyFields, so they do not narrow the text lookup in
// Build.
bool IsDateOrTime(FieldKind kind)
{
    return kind == FieldKind::Date || kind == FieldKind::Time || kind == FieldKind::Timestamp;
}

bool ContainsNoCase(const QStringList &list, const QString &name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

QString ErrorText(const std::exception &e)
{
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        return ex->message();
    return QString::fromUtf8(e.what());
}

} // namespace

// One item of the select list.
struct TPollConsolidation::Column
{
    // Prepare picks the kind and SummingSql turns it into SQL: the field itself, SUM(field), or a
    // NULL that holds the place until Build looks the text up.
    enum Kind
    {
        Plain,
        Sum,
        Constant // a text neither grouped nor a key: filled in from a source row
    };
    QString field;
    FieldKind type = FieldKind::Alpha;
    Kind kind = Plain;

    QString resultName() const { return kind == Sum ? SumPrefix + field : field; }
};

TPollConsolidation::TPollConsolidation(tEcrRpt &report, TConsolidationModel model, TConsolidationRanges ranges)
    : m_report(report)
    , m_model(std::move(model))
    , m_ranges(std::move(ranges))
{ }

TPollConsolidation::~TPollConsolidation() = default;

// The order of the tests matters: the two financial names are refused for every register class,
// then a class without "Kwa" is accepted at once, so the later refusals apply to Kwa classes only.
bool TPollConsolidation::CanConsolidate(const QString &ecrClass, const QString &ecrRptClass)
{
    if (ecrRptClass.contains(QLatin1String("tEcrRptKwa3000Financial"), Qt::CaseInsensitive)
        || ecrRptClass.contains(QLatin1String("tEcrRptKwa3000Fncl"), Qt::CaseInsensitive))
        return false;
    if (!ecrClass.contains(QLatin1String("Kwa"), Qt::CaseInsensitive))
        return true;
    for (const char *refused :
        {"tEcrRptKwa3000Ej", "tEcrRptKwa3000Invt", "tEcrRptKwa3000ProductMix", "tEcrRptKwa3000ClkPnchs"}) {
        if (ecrRptClass.compare(QLatin1String(refused), Qt::CaseInsensitive) == 0)
            return false;
    }
    return !ecrRptClass.contains(QLatin1String("OpnOrdTrk"), Qt::CaseInsensitive);
}

// Qualified with the report table, because the poll index in the sub-select has a "Poll Id" column
// too.
QString TPollConsolidation::Ref(const QString &field) const
{
    return Query::quoteIdentifier(m_table) + QLatin1Char('.') + Query::quoteIdentifier(field);
}

// QualifyingPolls, SummingSql and Build call this first; only the first successful call does the
// work. The check for the poll id field throws before the column lists are touched.
void TPollConsolidation::Prepare()
{
    if (m_prepared)
        return;
    m_db = OpenEngineDatabase(m_report.DataBaseName());
    m_table = m_db->storedName(m_report.TableName());
    m_pollIndex = m_db->storedName(QStringLiteral("AllPolls"));
    const kwa::db::TableDef def = m_db->tableDef(m_table);
    if (!def.field(PollIdField))
        throw Exception(QStringLiteral("The table %1 has no field \"Poll Id\".").arg(m_table));
    QStringList primary;
    if (const kwa::db::IndexDef *index = def.primaryIndex())
        primary = index->fields;

    // A list that is present but empty still takes the first branch; m_columns then stays empty
    // and SummingSql selects "*".
    const std::optional<QStringList> &fields = m_report.SQLFieldsList();
    m_withLists = fields.has_value();
    if (m_withLists) {
        const QStringList sums = m_report.SQLSumFieldsList().value_or(QStringList());
        const QStringList groups = m_report.SQLGroupList().value_or(QStringList());
        for (const QString &name : *fields) {
            const kwa::db::FieldDef *field = def.field(name);
            if (!field)
                continue;
            auto column = std::make_shared<Column>();
            column->field = kwa::db::fieldColumnName(field->name);
            column->type = field->kind;
            // The sum list wins over the other tests. With fields Dept, Name and Amount, groups
            // Dept and sums Amount, Dept stays Plain, a text Name outside the primary key becomes
            // Constant and Amount becomes Sum.
            if (ContainsNoCase(sums, name))
                column->kind = Column::Sum;
            else if (IsTextKind(field->kind) && !ContainsNoCase(groups, name) && !ContainsNoCase(primary, name))
                column->kind = Column::Constant;
            m_columns.append(column);
        }
        for (const QString &name : groups) {
            if (const kwa::db::FieldDef *field = def.field(name)) {
                m_groupBy.append(kwa::db::fieldColumnName(field->name));
                // Dates and times are grouped but are no lookup keys, so groups that differ only
                // by date get the same looked-up texts.
                if (!IsDateOrTime(field->kind))
                    m_keyFields.append(kwa::db::fieldColumnName(field->name));
            }
        }
    } else {
        // Starts at 1, so the first field of the table is not selected; Build sets the poll id of
        // the new rows itself.
        for (int i = 1; i < def.fields.size(); ++i) {
            const kwa::db::FieldDef &field = def.fields[i];
            const QString name = kwa::db::fieldColumnName(field.name);
            const bool key = ContainsNoCase(primary, name);
            if (!key && field.kind == FieldKind::Logical)
                continue;
            auto column = std::make_shared<Column>();
            column->field = name;
            column->type = field.kind;
            if (!key && IsSummable(field.kind))
                column->kind = Column::Sum;
            else if (!key && IsTextKind(field.kind))
                column->kind = Column::Constant;
            m_columns.append(column);
        }
        // A key of Poll Id and Dept groups by Dept, so the same Dept from several polls becomes
        // one row. With a key of one field or none there is no group-by, and the sums run over all
        // qualifying rows together.
        if (primary.size() > 1) {
            for (const kwa::db::FieldDef &field : def.fields) {
                const QString name = kwa::db::fieldColumnName(field.name);
                if (name.compare(PollIdField, Qt::CaseInsensitive) != 0 && ContainsNoCase(primary, name)) {
                    m_groupBy.append(name);
                    if (!IsDateOrTime(field.kind))
                        m_keyFields.append(name);
                }
            }
        }
    }
    m_prepared = true;
}

// Appends the values to params in the order of the question marks. The list is not cleared here,
// so a caller that reuses one must empty it first, and a new condition needs its value at the
// matching place.
QString TPollConsolidation::QualifyingSelect(QList<QVariant> &params) const
{
    const QString t = Query::quoteIdentifier(m_pollIndex);
    auto ref = [&](const char *field) { return t + QLatin1Char('.') + Query::quoteIdentifier(QLatin1String(field)); };
    // The upper date limit is the start of the day after EndDate: for 5 March it is 6 March 00:00,
    // so a poll of 5 March 23:59 counts. Store and machine ranges include both ends.
    QStringList conditions {ref("Poll Date") + QStringLiteral(" >= ?"), ref("Poll Date") + QStringLiteral(" < ?"),
        ref("Store Number") + QStringLiteral(" >= ?"), ref("Store Number") + QStringLiteral(" <= ?"),
        ref("Machine Number") + QStringLiteral(" >= ?"), ref("Machine Number") + QStringLiteral(" <= ?"),
        ref("EcrRptClass") + QStringLiteral(" = ?")};
    params << kwa::db::values::toDays(QDateTime(m_ranges.StartDate, QTime(0, 0)))
           << kwa::db::values::toDays(QDateTime(m_ranges.EndDate.addDays(1), QTime(0, 0))) << m_ranges.FirstStore
           << m_ranges.LastStore << m_ranges.FirstMachine << m_ranges.LastMachine << m_model.EcrRptClass;
    if (m_ranges.PollType != QLatin1String("ALL")) {
        conditions << ref("Poll Type") + QStringLiteral(" = ?");
        params << m_ranges.PollType;
    }
    if (m_ranges.PolledArea != QLatin1String("ALL")) {
        conditions << ref("Polled Area") + QStringLiteral(" = ?");
        params << m_ranges.PolledArea;
    }
    // A consolidated poll left over from an interrupted run is no source.
    conditions << QStringLiteral("(%1 IS NULL OR %1 <> -1)").arg(ref("Misc Info 3"));
    // The IS NULL part of the last condition is needed because NULL <> -1 is not true in SQL, and
    // polls without a value there would drop out.
    for (QString &condition : conditions)
        condition = QLatin1Char('(') + condition + QLatin1Char(')');
    return QStringLiteral("select %1 from %2 where %3")
        .arg(ref("Poll Id"), t, conditions.join(QStringLiteral(" and ")));
}

QList<int> TPollConsolidation::QualifyingPolls()
{
    Prepare();
    QList<QVariant> params;
    Query query(m_db, QualifyingSelect(params) + QStringLiteral(" order by 1"));
    for (const QVariant &param : params)
        query.addBindValue(param);
    query.open();
    QList<int> ids;
    for (bool more = query.first(); more; more = query.next())
        ids.append(query.field(0).asInteger());
    return ids;
}

// Returns the text with its question marks still open. The values collected here are dropped, so
// whoever runs the query must get them from QualifyingSelect, as Build does.
QStringList TPollConsolidation::SummingSql()
{
    Prepare();
    QStringList items;
    for (const auto &column : m_columns) {
        switch (column->kind) {
        case Column::Sum:
            items.append(QStringLiteral("SUM(%1) AS %2").arg(Ref(column->field), Query::quoteIdentifier(column->resultName())));
            break;
        case Column::Constant:
            // An ungrouped text has no single value per group. The NULL keeps its name and
            // position in the result, so that Build can fill it in later.
            items.append(QStringLiteral("NULL AS %1").arg(Query::quoteIdentifier(column->field)));
            break;
        case Column::Plain:
            items.append(QStringLiteral("%1 AS %2").arg(Ref(column->field), Query::quoteIdentifier(column->field)));
            break;
        }
    }
    QList<QVariant> params;
    QStringList groupRefs;
    for (const QString &field : m_groupBy)
        groupRefs.append(Ref(field));
    return {QStringLiteral("select ") + (items.isEmpty() ? QStringLiteral("*") : items.join(QStringLiteral(", "))),
        QStringLiteral("from %1 where (%2 in (%3))")
            .arg(Query::quoteIdentifier(m_table), Ref(PollIdField), QualifyingSelect(params)),
        groupRefs.isEmpty() ? QString() : QStringLiteral("group by ") + groupRefs.join(QStringLiteral(", "))};
}

// Works in three passes: run the summing query into rows, fill the Constant columns by lookup,
// then write. If the query gives no rows, the poll-index row is still written and its id returned.
// Only one id is remembered, so a second call before Remove() would lose track of the first poll.
int TPollConsolidation::Build(const std::function<void(int row)> &progress)
{
    Prepare();
    QList<QVariant> params;
    QualifyingSelect(params);

    // The result, gathered before anything is written.
    QStringList names;
    QList<QList<QVariant>> rows;
    {
        Query query(m_db, SummingSql().join(QLatin1Char(' ')));
        for (const QVariant &param : params)
            query.addBindValue(param);
        query.open();
        names = query.fieldNames();
        for (bool more = query.first(); more; more = query.next()) {
            QList<QVariant> row;
            for (int i = 0; i < query.fieldCount(); ++i)
                row.append(query.field(i).value());
            rows.append(row);
        }
    }

    // Texts that are neither grouped nor keys: from the most recent source
    // row with the same key (or group) values.
    {
        for (const auto &column : m_columns) {
            if (column->kind != Column::Constant)
                continue;
            const int at = int(names.indexOf(column->field));
            // QualifyingSelect appends, and the values of the previous use are still in the list.
            params.clear();
            QStringList conditions {QStringLiteral("(%1 in (%2))").arg(Ref(PollIdField), QualifyingSelect(params))};
            // IS instead of = lets a NULL key match a NULL in the source; with = such a group
            // would find no row.
            for (const QString &key : m_keyFields)
                conditions.append(QStringLiteral("(%1 IS ?)").arg(Ref(key)));
            // The highest poll id wins and rowid settles ties within a poll: with matching rows in
            // polls 7 and 9 the text comes from 9, even if it is NULL there. The query is set up
            // once per column and run again for each result row.
            Query lookup(m_db,
                QStringLiteral("select %1 from %2 where %3 order by %4 desc, rowid desc limit 1")
                    .arg(Ref(column->field), Query::quoteIdentifier(m_table),
                        conditions.join(QStringLiteral(" and ")), Ref(PollIdField)));
            for (QList<QVariant> &row : rows) {
                // Values are bound by position: first those of the sub-select, whose condition
                // stands first in the text, then one per key in the order of m_keyFields.
                lookup.clearBindings();
                for (const QVariant &param : params)
                    lookup.addBindValue(param);
                for (const QString &key : m_keyFields)
                    lookup.addBindValue(row.value(int(names.indexOf(key))));
                lookup.open();
                if (at >= 0 && lookup.first())
                    row[at] = lookup.field(0).value();
                lookup.close();
            }
        }
    }

    // The consolidated poll, in one transaction that pumps nothing.
    kwa::db::Transaction transaction(*m_db);
    Table polls(m_db, m_pollIndex);
    polls.open();
    polls.append();
    // The ranges are spread over existing index fields: stores 3 to 8 and machines 1 to 4 become
    // Machine Id "3", Store Number 8, Machine Number 1 and Z Counter 4. The -1 in Misc Info 3 is
    // what tells such a row from a real poll.
    auto set = [&](const char *field, const QVariant &value) { polls.fieldByName(QLatin1String(field)).setValue(value); };
    set("EcrClass", m_model.EcrClass);
    set("EcrRptClass", m_model.EcrRptClass);
    set("Report Name", m_model.ReportName);
    set("Poll Date", QDateTime(m_ranges.StartDate, QTime(0, 0)));
    set("Ecr Date", QDateTime(m_ranges.EndDate, QTime(0, 0)));
    set("Machine Id", QString::number(m_ranges.FirstStore));
    set("Store Number", m_ranges.LastStore);
    set("Machine Number", m_ranges.FirstMachine);
    set("Z Counter", m_ranges.LastMachine);
    set("Poll Type", m_ranges.PollType);
    set("Polled Area", m_ranges.PolledArea);
    set("Misc Info 3", -1);
    polls.post();
    // No id was set above, so it is read back after the post and before the table closes; the
    // report rows below need it.
    m_newPollId = polls.fieldByName(PollIdField).asInteger();
    polls.close();

    Table table(m_db, m_table);
    table.open();
    const bool numbered = m_withLists && table.findField(QStringLiteral("Number")).isValid();
    for (int r = 0; r < rows.size(); ++r) {
        table.append();
        table.fieldByName(PollIdField).setAsInteger(m_newPollId);
        if (numbered)
            table.fieldByName(QStringLiteral("Number")).setAsInteger(r + 1);
        for (int c = 0; c < names.size(); ++c) {
            QString target = names[c];
            // A sum goes back into the field it came from: "SUM OF Amount" is written to Amount.
            if (target.startsWith(SumPrefix))
                target = target.mid(SumPrefix.size());
            // The row already has the new id; a source id copied over it would attach the row to
            // an old poll.
            if (target.compare(PollIdField, Qt::CaseInsensitive) == 0)
                continue;
            kwa::db::Field field = table.findField(target);
            if (!field.isValid())
                continue;
            // A value that fails costs only that field, and the row goes on with the others. The
            // message holds no row number, so the same failure in 500 rows is listed once.
            try {
                field.setValue(rows[r][c]);
            } catch (const std::exception &e) {
                const QString problem = QStringLiteral("Error writing to SQL table: %1 (%2)").arg(target, ErrorText(e));
                if (!m_problems.contains(problem))
                    m_problems.append(problem);
            }
        }
        try {
            table.post();
        } catch (const std::exception &e) {
            // Gives up the failed row so that the loop can append the next one; the rows that
            // could be posted are still committed.
            table.cancel();
            m_problems.append(QStringLiteral("Row %1 of the consolidation could not be stored: %2").arg(r + 1).arg(ErrorText(e)));
        }
        // Called for failed rows too, and while the transaction is open, so a callback that pumped
        // messages would let other code run between the writes.
        if (progress)
            progress(r + 1);
    }
    table.close();
    transaction.commit();
    return m_newPollId;
}

// Does nothing before Build has stored a poll or after a completed removal. One transaction covers
// both deletes, and the id is cleared only after the commit, so a failed attempt can be repeated.
void TPollConsolidation::Remove()
{
    if (m_newPollId == 0 || !m_db)
        return;
    kwa::db::Transaction transaction(*m_db);
    Query rows(m_db,
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(Query::quoteIdentifier(m_table), Query::quoteIdentifier(PollIdField)));
    rows.addBindValue(m_newPollId);
    rows.exec();
    Query poll(m_db,
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
            .arg(Query::quoteIdentifier(m_pollIndex), Query::quoteIdentifier(PollIdField)));
    poll.addBindValue(m_newPollId);
    poll.exec();
    transaction.commit();
    m_newPollId = 0;
}

// ---------------------------------------------------------------------------
// Consolidation Ranges

TfrmConsolidate::TfrmConsolidate(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConsolidate"));
    setWindowTitle(QStringLiteral("Consolidation Ranges"));
    auto *layout = new QVBoxLayout(this);

    auto group = [&](const QString &title) {
        auto *box = new QGroupBox(title, this);
        layout->addWidget(box);
        return new QFormLayout(box);
    };
    auto edit = [&](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    QFormLayout *dates = group(QStringLiteral("Date Range"));
    BeginDate = new QDateEdit(QDate::currentDate(), this);
    BeginDate->setObjectName(QStringLiteral("BeginDate"));
    kwa::ui::typeDateTimeAsWritten(BeginDate);
    BeginDate->setCalendarPopup(true);
    StopDate = new QDateEdit(QDate::currentDate(), this);
    StopDate->setObjectName(QStringLiteral("StopDate"));
    kwa::ui::typeDateTimeAsWritten(StopDate);
    StopDate->setCalendarPopup(true);
    dates->addRow(QStringLiteral("Start Date"), BeginDate);
    dates->addRow(QStringLiteral("End Date"), StopDate);

    QFormLayout *stores = group(QStringLiteral("Store Range"));
    edtFirstStore = edit("edtFirstStore");
    edtLastStore = edit("edtLastStore");
    stores->addRow(QStringLiteral("First Store"), edtFirstStore);
    stores->addRow(QStringLiteral("Last Store"), edtLastStore);

    QFormLayout *machines = group(QStringLiteral("Machine Range"));
    edtFirstMachine = edit("edtFirstMachine");
    edtLastMachine = edit("edtLastMachine");
    machines->addRow(QStringLiteral("First Machine"), edtFirstMachine);
    machines->addRow(QStringLiteral("Last Machine"), edtLastMachine);

    QFormLayout *info = group(QStringLiteral("Poll Info"));
    cbxType = new QComboBox(this);
    cbxType->setObjectName(QStringLiteral("cbxType"));
    // These texts are data as well as captions: QualifyingSelect skips the condition for exactly
    // "ALL" and otherwise compares the chosen text with the poll index.
    cbxType->addItems({QStringLiteral("ALL"), QStringLiteral("X"), QStringLiteral("Z")});
    cbxArea = new QComboBox(this);
    cbxArea->setObjectName(QStringLiteral("cbxArea"));
    cbxArea->addItems({QStringLiteral("ALL"), QStringLiteral("AREA 1"), QStringLiteral("AREA 2"),
        QStringLiteral("AREA 3"), QStringLiteral("AREA 4"), QStringLiteral("AREA 5")});
    info->addRow(QStringLiteral("Poll Type"), cbxType);
    info->addRow(QStringLiteral("Poll Area"), cbxArea);

    cbxExport = new QCheckBox(QStringLiteral("Export To File"), this);
    cbxExport->setObjectName(QStringLiteral("cbxExport"));
    layout->addWidget(cbxExport);

    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmConsolidate::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Return is OK, Escape Cancel; every field and button has its Alt key.
    btnOK->setDefault(true);
    kwa::ui::settleDialogKeys(this);
}

// The members are set only when every check passes, so a refused OK leaves them as they were. An
// empty field fails toInt and is refused. Equal ends pass: stores 5 to 5 is one store.
void TfrmConsolidate::btnOKClick()
{
    bool ok[4] = {};
    const int firstStore = edtFirstStore->text().trimmed().toInt(&ok[0]);
    const int lastStore = edtLastStore->text().trimmed().toInt(&ok[1]);
    const int firstMachine = edtFirstMachine->text().trimmed().toInt(&ok[2]);
    const int lastMachine = edtLastMachine->text().trimmed().toInt(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || lastStore < firstStore || lastMachine < firstMachine
        || StopDate->date() < BeginDate->date()) {
        kwa::ui::showMessage(QStringLiteral("Options Not OK"));
        return;
    }
    FirstStore = firstStore;
    LastStore = lastStore;
    FirstMachine = firstMachine;
    LastMachine = lastMachine;
    accept();
}

// The four numbers come from the members, which are 0 until an OK succeeds; the other values are
// read from the widgets as they stand. Call it after the dialog was accepted.
TConsolidationRanges TfrmConsolidate::Ranges() const
{
    TConsolidationRanges ranges;
    ranges.StartDate = BeginDate->date();
    ranges.EndDate = StopDate->date();
    ranges.FirstStore = FirstStore;
    ranges.LastStore = LastStore;
    ranges.FirstMachine = FirstMachine;
    ranges.LastMachine = LastMachine;
    ranges.PollType = cbxType->currentText();
    ranges.PolledArea = cbxArea->currentText();
    ranges.ExportToFile = cbxExport->isChecked();
    return ranges;
}

// ---------------------------------------------------------------------------
// Consolidation Status

TfrmStatus::TfrmStatus(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("Consolidation Status"));
    auto *layout = new QVBoxLayout(this);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    brProgress = new QProgressBar(this);
    brProgress->setObjectName(QStringLiteral("brProgress"));
    brProgress->setRange(0, 100);
    brProgress->hide();
    layout->addWidget(lblStatus);
    layout->addStretch();
    layout->addWidget(brProgress);
    resize(320, 100);
}

// Message handlers can run inside this call, so it must not be used between the writes of a
// transaction.
void TfrmStatus::SetStatus(const QString &text)
{
    lblStatus->setText(text);
    kwa::eventloop::processMessages(this);
}

void TfrmStatus::ShowProgress()
{
    brProgress->setValue(0);
    brProgress->show();
}

// The bar does not know the number of rows, so it cycles: 99 goes to 100 and the next call to 0. A
// round takes 101 calls, so 250 rows leave it at 48. No messages are pumped here, which suits a
// callback from Build.
void TfrmStatus::Advance()
{
    brProgress->setValue(brProgress->value() >= 100 ? 0 : brProgress->value() + 1);
}
