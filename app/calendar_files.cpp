/*
 * Reads and writes what the calendar keeps: its settings, the record of runs dealt with and
 * accepted, the calendar text files, and the rules of the auto sets. Days are numbers counted from
 * 30 December 1899, with the time of day as the fraction. Changes to the record go through Record,
 * which keeps steps it could not write in memory, and the Read functions for runs add those steps
 * to what the file holds. ExpandCalendarDay and ExpandAutoSets turn calendar and auto-set lines
 * into the schedule names for one day.
 */
#include "app/calendar_files.h"

#include "app/schedule.h"
#include "core/code_page.h"
#include "core/global_databases.h"
#include "core/settings_file.h"
#include "core/value_formats.h"
#include "platform/paths/whole_file.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString Section = QStringLiteral("CalendarFiles");

// Day 0 of the day numbers; 45000 is 15 March 2023.
const QDate BaseDate(1899, 12, 30);

// Rounds down rather than towards zero, so a time on a day before the base date stays on that day:
// -0.5 gives 29 December 1899.
QDate DateOf(double day)
{
    return BaseDate.addDays(qint64(std::floor(day)));
}

double DayOf(const QDate &date)
{
    return double(BaseDate.daysTo(date));
}

// The exception quotes the whole line along with the bad part, so that the user can find it in the
// file.
int ToInt(const QString &text, const QString &line)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw ECalendarLine(QStringLiteral("The calendar line \"%1\" cannot be read: \"%2\" is not a number.")
                                .arg(line, text));
    return value;
}

// The format with its year written with four digits.
QString FourDigitYear(const QString &format)
{
    // Guarded, because replacing "yy" in a format that already has "yyyy" would double it to eight
    // letters. "M/d/yy" becomes "M/d/yyyy".
    QString out = format;
    if (!out.contains(QStringLiteral("yyyy")))
        out.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return out;
}

} // namespace

TCalendarSettings ReadCalendarSettings()
{
    std::unique_ptr<kwa::IniSection> ini = OpenSettingsFile(Section);
    TCalendarSettings settings;
    settings.Active = ini->readBool(QStringLiteral("Active"), false);
    settings.StartTime = DayFraction(ini->readFloat(QStringLiteral("Start Time"), 0));
    settings.LastTimeRan = ini->readFloat(QStringLiteral("Last Time Ran"), 0);
    return settings;
}

// Stores the value as given, even one earlier than the stored mark. Record, by contrast, only
// moves the mark forward.
void WriteLastTimeRan(double value)
{
    OpenSettingsFile(Section)->writeFloat(QStringLiteral("Last Time Ran"), value);
}

namespace {

// An id the settings file holds as it stands inside the list of runs.
bool IsPlainRunId(const QString &id)
{
    for (const QChar c : id) {
        // A tab separates the runs in the list and a line break would end the settings entry, so
        // neither may stand in a plain id. Characters above 0xFF are refused too.
        if (c.unicode() > 0xFF || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return false;
    }
    return true;
}

const QString RunsDealtWithKey = QStringLiteral("Runs Dealt With");

} // namespace

// Names one run by its due time in whole seconds and its schedule. Day 45000.5 and "Nightly" give
// "3888043200 Nightly". An id that is not plain is percent-encoded after a "*" instead of a blank:
// "A", tab, "B" becomes "3888043200*A%09B". CalendarRunDue and CalendarRunId take the key apart
// again, so the three must change together.
QString CalendarRunKey(const QString &scheduleId, double due)
{
    const QString seconds = QString::number(std::llround(due * 86400.0));
    if (IsPlainRunId(scheduleId))
        return seconds + QLatin1Char(' ') + scheduleId;
    return seconds + QLatin1Char('*') + QString::fromLatin1(scheduleId.toUtf8().toPercentEncoding());
}

// Reads the leading digits and turns seconds back into days; 3888043200 gives 45000.5. A key that
// starts with no digit gives 0.
double CalendarRunDue(const QString &key)
{
    qsizetype digits = 0;
    while (digits < key.size() && key[digits] >= QLatin1Char('0') && key[digits] <= QLatin1Char('9'))
        ++digits;
    return key.left(digits).toLongLong() / 86400.0;
}

QString CalendarRunId(const QString &key)
{
    qsizetype digits = 0;
    while (digits < key.size() && key[digits] >= QLatin1Char('0') && key[digits] <= QLatin1Char('9'))
        ++digits;
    // The character right after the digits tells how the id was written. An id that itself begins
    // with "*" causes no confusion, because a blank stands before it.
    if (digits < key.size() && key[digits] == QLatin1Char('*'))
        return QString::fromUtf8(QByteArray::fromPercentEncoding(key.mid(digits + 1).toLatin1()));
    return key.mid(digits + 1);
}

namespace {

const QString RunsAcceptedKey = QStringLiteral("Runs Accepted");

// One change of the record: a run counted as dealt with (which also takes it
// off the accepted runs), or a run the user accepted.
struct TRecordStep
{
    bool Accepted = false;
    QString Key;
};

// The steps this program could not write into the settings file yet (a full
// disk), in their order, for the file they were meant for: written with the
// next record that succeeds.
struct TUnwritten
{
    QString File;
    std::vector<TRecordStep> Steps;
};

// Holds the waiting steps for the whole run of the program. When the settings path has changed,
// the steps are dropped, so that they are not written into a different file.
TUnwritten &Unwritten()
{
    static TUnwritten unwritten;
    const QString file = SettingsFilePath();
    if (unwritten.File != file) {
        unwritten.File = file;
        unwritten.Steps.clear();
    }
    return unwritten;
}

// SkipEmptyParts makes an empty entry an empty list rather than a list with one empty run.
QStringList SplitRuns(const QString &text)
{
    return text.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
}

// Reads both lists and the mark, replays the waiting steps and then the new ones, and writes back
// what changed. Replaying a step that already reached the file does no harm, since doubles are
// filtered out. If anything throws, the old and new steps are kept together for the next call and
// the exception goes on to the caller.
void Record(const std::vector<TRecordStep> &steps, double mark)
{
    TUnwritten &unwritten = Unwritten();
    std::vector<TRecordStep> all = unwritten.Steps;
    all.insert(all.end(), steps.begin(), steps.end());
    try {
        std::unique_ptr<kwa::IniSection> ini = OpenSettingsFile(Section);
        const double stored = ini->readFloat(QStringLiteral("Last Time Ran"), 0);
        // The mark never moves back here; callers with no new mark pass 0 and leave a later stored
        // one alone.
        const double kept = std::max(stored, mark);
        // A key holds whole seconds: a run at the mark itself may read a
        // little earlier.
        const auto atOrAfterMark
            = [kept](const QString &key) { return CalendarRunDue(key) + 1.0 / 86400 > kept; };
        const QStringList before = SplitRuns(ini->readString(RunsDealtWithKey));
        const QStringList acceptedBefore = SplitRuns(ini->readString(RunsAcceptedKey));
        QStringList after;
        QSet<QString> seen;
        const auto add = [&](const QString &key) {
            // Runs before the mark fall out, which keeps the list from growing without end. A run
            // due at 12:00:00.4 has the key of 12:00:00, and with the mark at 12:00:00.4 the added
            // second still lets it through.
            if (atOrAfterMark(key) && !seen.contains(key)) {
                seen.insert(key);
                after << key;
            }
        };
        for (const QString &key : before)
            add(key);
        QStringList accepted = acceptedBefore;
        // The order of the steps matters: a run accepted first and dealt with later ends up off
        // the accepted list, while the reverse order leaves it on.
        for (const TRecordStep &step : all) {
            if (step.Accepted) {
                if (!accepted.contains(step.Key))
                    accepted << step.Key;
            } else {
                add(step.Key);
                accepted.removeAll(step.Key);
            }
        }
        // The mark first: should the list fail to be written, the runs it was
        // to hold are offered again, never lost.
        if (kept > stored)
            ini->writeFloat(QStringLiteral("Last Time Ran"), kept);
        if (after != before)
            ini->writeString(RunsDealtWithKey, after.join(QLatin1Char('\t')));
        if (accepted != acceptedBefore)
            ini->writeString(RunsAcceptedKey, accepted.join(QLatin1Char('\t')));
        // Reached when nothing above has thrown, so the waiting steps are given up only after the
        // writes have gone through.
        unwritten.Steps.clear();
    } catch (...) {
        unwritten.Steps = std::move(all);
        throw;
    }
}

std::vector<TRecordStep> DealtWithSteps(const QStringList &keys)
{
    std::vector<TRecordStep> steps;
    steps.reserve(size_t(keys.size()));
    for (const QString &key : keys)
        steps.push_back({false, key});
    return steps;
}

} // namespace

// Includes the steps still waiting in memory, so a run that could not be recorded on disk still
// counts as dealt with in this program. A key may occur twice.
QStringList ReadRunsDealtWith()
{
    QStringList runs = SplitRuns(OpenSettingsFile(Section)->readString(RunsDealtWithKey));
    for (const TRecordStep &step : Unwritten().Steps) {
        if (!step.Accepted)
            runs << step.Key;
    }
    return runs;
}

// Replays the waiting steps over the stored list in their order, as Record would, so the answer
// matches what the next successful write will leave.
QStringList ReadRunsAccepted()
{
    QStringList runs = SplitRuns(OpenSettingsFile(Section)->readString(RunsAcceptedKey));
    for (const TRecordStep &step : Unwritten().Steps) {
        if (step.Accepted) {
            if (!runs.contains(step.Key))
                runs << step.Key;
        } else {
            runs.removeAll(step.Key);
        }
    }
    return runs;
}

void UpdateCalendarRecord(const QStringList &keys, double mark)
{
    // Runs even with no keys: it then moves the mark, drops runs older than it and tries the
    // waiting steps again.
    Record(DealtWithSteps(keys), mark);
}

void CalendarRunDealtWith(const QString &scheduleId, double due)
{
    UpdateCalendarRecord({CalendarRunKey(scheduleId, due)}, 0);
}

void CalendarRunsDealtWith(const QStringList &keys)
{
    if (!keys.isEmpty())
        UpdateCalendarRecord(keys, 0);
}

// Accepting does not count a run as dealt with. It stays on the accepted list until a dealt-with
// step with the same key removes it.
void CalendarRunsAccepted(const QStringList &keys)
{
    std::vector<TRecordStep> steps;
    for (const QString &key : keys)
        steps.push_back({true, key});
    if (!steps.empty())
        Record(steps, 0);
}

void AdvanceCalendarMark(double mark)
{
    UpdateCalendarRecord({}, mark);
}

QString MissedRunsText(const std::vector<double> &missed)
{
    const auto text = [](double at) {
        return DaysToDateTime(at).toString(ShortDateFormat() + QLatin1Char(' ') + TimeFormat());
    };
    // Up to ten runs are listed one per line; from eleven on there is a count with the first and
    // last. The list must be in order of time, since front and back are taken as those two. An
    // empty list gives an empty text.
    if (missed.size() > 10) {
        return QStringLiteral("%1 runs missed\nthe first %2\nthe last %3")
            .arg(QString::number(missed.size()), text(missed.front()), text(missed.back()));
    }
    QStringList lines;
    for (const double at : missed)
        lines << text(at);
    return lines.join(QLatin1Char('\n'));
}

QString LeftOutRunsText(int count, double first, int days)
{
    const QString at = DaysToDateTime(first).toString(ShortDateFormat() + QLatin1Char(' ') + TimeFormat());
    // The three texts are put in by one arg call, so a "%" inside one of them is not taken for a
    // place to fill.
    return QStringLiteral(
        "%1 earlier runs, the first %2, are left out: they were missed more than %3 days ago.")
        .arg(QString::number(count), at, QString::number(days));
}

void WriteCalendarStartTime(double value)
{
    OpenSettingsFile(Section)->writeFloat(QStringLiteral("Start Time"), DayFraction(value));
}

QString CalendarFilePath(const QString &name)
{
    return QDir(AliasPath(GetDataAliasName())).filePath(name);
}

// Reports trouble in Problem instead of throwing. A file that is absent has Exists false and no
// Problem, so callers can tell "no calendar yet" from "cannot be read".
TCalendarFileRead ReadCalendarFileAsIs(const QString &name)
{
    TCalendarFileRead read;
    const QString path = CalendarFilePath(name);
    const QFileInfo info(path);
    // exists() follows a link, so a link whose target is gone would count as absent. With
    // isSymLink it is reported as something that is not a regular file.
    read.Exists = info.exists() || info.isSymLink();
    if (!read.Exists)
        return read;
    // Opening a pipe would wait for a writer; a folder has no lines.
    if (!info.isFile()) {
        read.Problem = info.isDir() ? QStringLiteral("a folder stands in its place")
                                    : QStringLiteral("it is not a regular file");
        return read;
    }
    // As its last whole write left it: a write broken off is put back first,
    // and a calendar the writer provably left cut is not a short calendar.
    QByteArray bytes;
    read.Problem = kwa::wholefile::read(path, bytes);
    if (!read.Problem.isEmpty())
        return read;
    QString text = FromCp1252(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The break that ends the last line leaves an empty piece after the split, which is not a
    // line. One piece is removed, so blank lines before it survive, and an empty file gives no
    // lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    read.Lines = lines;
    return read;
}

// A missing file gives an empty list; an exception is thrown only for one that is there but cannot
// be read.
QStringList ReadCalendarFile(const QString &name)
{
    TCalendarFileRead read = ReadCalendarFileAsIs(name);
    if (!read.Problem.isEmpty()) {
        throw Exception(QStringLiteral("The file %1 cannot be read: %2")
                            .arg(QDir::toNativeSeparators(CalendarFilePath(name)), read.Problem));
    }
    return read.Lines;
}

void WriteCalendarFile(const QString &name, const QStringList &lines)
{
    const QString path = CalendarFilePath(name);
    QString text;
    // The last line gets its line break too, matching the single empty piece the reader drops.
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    const QString why = kwa::wholefile::write(path, ToCp1252(text));
    if (!why.isEmpty())
        throw Exception(QStringLiteral("The file %1 cannot be written: %2").arg(path, why));
}

// Returns a whole day number or throws ECalendarLine. With the format "M/d/yyyy", "3/7/25" reads
// as month 3, day 7 and year 2025. A two-digit year from 90 to 99 belongs to the 1900s and others
// to the 2000s: 95 is 1995, 89 is 2089.
double ParseShortDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString format = ShortDateFormat();
    // Numeric formats are read field by field in the format's order, so that
    // a two- or four-digit year reads either way.
    static const QRegularExpression fieldsOfFormat(QStringLiteral("d+|M+|y+"));
    static const QRegularExpression numbers(QStringLiteral("\\d+"));
    static const QRegularExpression onlyDigitsAndSeparators(QStringLiteral("^[\\d\\s./-]+$"));
    // Holds the first letter of each run of d, M or y in the format, so "dd.MM.yyyy" gives d, M,
    // y.
    QList<QChar> order;
    for (auto it = fieldsOfFormat.globalMatch(format); it.hasNext();)
        order << it.next().captured(0).at(0);
    QStringList values;
    for (auto it = numbers.globalMatch(trimmed); it.hasNext();)
        values << it.next().captured(0);
    QDate date;
    // Needs three fields on both sides and no letters in the text. Dates with a month name go to
    // QDate::fromString with the format itself.
    if (order.size() == 3 && values.size() == 3 && onlyDigitsAndSeparators.match(trimmed).hasMatch()) {
        int day = 0;
        int month = 0;
        int year = 0;
        for (int i = 0; i < 3; ++i) {
            const int value = values[i].toInt();
            if (order[i] == QLatin1Char('d'))
                day = value;
            else if (order[i] == QLatin1Char('M'))
                month = value;
            else if (values[i].size() <= 2)
                year = value / 10 == 9 ? 1900 + value : 2000 + value;
            else
                year = value;
        }
        date = QDate(year, month, day);
    } else {
        date = QDate::fromString(trimmed, FourDigitYear(format));
    }
    // Years past 9999 would be written with five digits, which no four-digit
    // year format reads back.
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        throw ECalendarLine(QStringLiteral("\"%1\" is not a valid date.").arg(text));
    return DayOf(date);
}

// Writes the year with four digits even where the short format has two, so that ParseShortDate has
// no century to guess.
QString FormatShortDate(double day)
{
    return DateOf(day).toString(FourDigitYear(ShortDateFormat()));
}

int WeekdayOf(double day)
{
    // 30 December 1899 was a Saturday.
    const qint64 d = qint64(std::floor(day));
    // 0 is Sunday and 6 is Saturday, the order of the weekday flags. Day 0 gives 6 and day 45000
    // gives 3, a Wednesday. The second modulo brings the negative remainder of days before the
    // base date into range: -1 gives 5.
    return int(((d + 6) % 7 + 7) % 7);
}

// The first line holds the base date and the others "offset=names" with tabs between the names.
// With base 45000, the line "3=Nightly" applies to day 45003. The first matching line ends the
// search. An unreadable offset is reported and skipped, but an unreadable base date throws, since
// no line can be placed without it.
void ExpandCalendarDay(const QStringList &calendarLines, const QStringList &, QStringList &runList, double d,
    QStringList *problems)
{
    if (calendarLines.isEmpty())
        return;
    const double base = std::floor(ParseShortDate(calendarLines.first()));
    for (int i = 1; i < calendarLines.size(); ++i) {
        const QString &line = calendarLines[i];
        const int eq = line.indexOf(QLatin1Char('='));
        int number = 0;
        try {
            number = ToInt(eq < 0 ? line : line.left(eq), line);
        } catch (const ECalendarLine &error) {
            if (problems)
                problems->append(error.message());
            continue;
        }
        if (base + number != std::floor(d))
            continue;
        for (const QString &piece : line.mid(eq + 1).split(QLatin1Char('\t')))
            runList.append(piece);
        return;
    }
}

// Reads "names=start,end,kind,n" with seven flags after it for weekly sets and for daily sets with
// n = 0. "Nightly=1/1/2025,12/31/2025,2,3,0100010" runs every third week on Monday and Friday.
// Whatever does not fit throws ECalendarLine, so a returned set has kind 1, 2 or 3.
TAutoSet ParseAutoSet(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        throw ECalendarLine(QStringLiteral("The auto schedule line \"%1\" cannot be read.").arg(line));
    TAutoSet set;
    set.Ids = line.left(eq);
    const QStringList parts = line.mid(eq + 1).split(QLatin1Char(','));
    if (parts.size() < 4)
        throw ECalendarLine(QStringLiteral("The auto schedule line \"%1\" cannot be read.").arg(line));
    set.Start = ParseShortDate(parts[0]);
    set.End = ParseShortDate(parts[1]);
    set.Kind = ToInt(parts[2], line);
    auto flags = [&](const QString &text) {
        if (text.size() < 7)
            throw ECalendarLine(QStringLiteral("The auto schedule line \"%1\" has no seven weekday flags.").arg(line));
        // Any character but "0" switches the day on, and characters past the seventh are ignored.
        for (int i = 0; i < 7; ++i)
            set.Days[size_t(i)] = text[i] != QLatin1Char('0');
    };
    switch (set.Kind) {
    case 1:
        set.N = ToInt(parts[3], line);
        if (set.N == 0) {
            if (parts.size() < 5)
                throw ECalendarLine(
                    QStringLiteral("The auto schedule line \"%1\" has no seven weekday flags.").arg(line));
            flags(parts[4]);
        } else if (set.N < 0) {
            throw ECalendarLine(QStringLiteral("The auto schedule line \"%1\" cannot be read.").arg(line));
        }
        break;
    case 2:
        if (parts.size() < 5)
            throw ECalendarLine(QStringLiteral("The auto schedule line \"%1\" has no seven weekday flags.").arg(line));
        set.N = ToInt(parts[3], line);
        if (set.N < 1)
            throw ECalendarLine(QStringLiteral("The auto schedule line \"%1\" cannot be read.").arg(line));
        flags(parts[4]);
        break;
    case 3:
        // The number is not held to 1 to 31 here; one outside that range matches no day in
        // AutoSetDays.
        set.N = ToInt(parts[3], line);
        break;
    default:
        throw ECalendarLine(QStringLiteral("The auto schedule line \"%1\" has an unknown kind.").arg(line));
    }
    return set;
}

// The counterpart of ParseAutoSet, so the two must change together. The flags are written only
// where they are read: chosen weekdays give "1,0,0111110", every third day "1,3" and the 15th of
// the month "3,15".
QString AutoSetLine(const TAutoSet &set)
{
    QString days;
    for (bool on : set.Days)
        days += on ? QLatin1Char('1') : QLatin1Char('0');
    QString kind;
    switch (set.Kind) {
    case 1:
        kind = set.N == 0 ? QStringLiteral("1,0,") + days : QStringLiteral("1,%1").arg(set.N);
        break;
    case 2:
        kind = QStringLiteral("2,%1,").arg(set.N) + days;
        break;
    default:
        kind = QStringLiteral("3,%1").arg(set.N);
        break;
    }
    return set.Ids + QLatin1Char('=') + FormatShortDate(set.Start) + QLatin1Char(',') + FormatShortDate(set.End)
        + QLatin1Char(',') + kind;
}

namespace {

// Positions of the ids, by their lower-case form (the first of equal ones).
using TIdIndex = QHash<QString, int>;

// Covers the first 256 names, the same limit as in IdsOfSet. Lower-case keys make the lookup
// ignore case.
TIdIndex IndexOfIds(const QStringList &allIds)
{
    TIdIndex index;
    index.reserve(allIds.size());
    // Walked backwards, so that equal ids keep the first position.
    for (int i = std::min(int(allIds.size()), 256) - 1; i >= 0; --i)
        index.insert(allIds[i].toLower(), i);
    return index;
}

TSchedSet SchedulesOf(const QString &idsText, const TIdIndex &index)
{
    TSchedSet set;
    for (const QString &piece : idsText.split(QLatin1Char('\t'))) {
        const auto it = index.constFind(piece.toLower());
        // A name that is not in the index, such as that of a deleted schedule, is left out without
        // an error.
        if (it != index.constEnd())
            set.set(size_t(*it));
    }
    return set;
}

} // namespace

TSchedSet AutoSetSchedules(const QString &idsText, const QStringList &allIds)
{
    return SchedulesOf(idsText, IndexOfIds(allIds));
}

// Element i tells whether the set runs on day d + i, for i from 0 to 60. Days outside the set's
// dates stay off.
TDaySet AutoSetDays(const TAutoSet &set, double d)
{
    TDaySet days;
    d = std::floor(d);
    const double start = std::floor(set.Start);
    const double end = std::floor(set.End);
    // Checked before the differences are turned into int, since a double too large for int has no
    // defined result there.
    if (!IsDateTimeInRange(d) || !IsDateTimeInRange(start) || !IsDateTimeInRange(end))
        return days;
    // Cuts the window to the set's dates. With d = 100, start = 103 and end = 500 it covers
    // offsets 3 to 60; an end before d leaves nothing.
    const double from = std::max(0.0, start - d);
    const double to = std::min(60.0, end - d);
    if (!(from <= to))
        return days;
    const int lo = int(from);
    const int hi = int(to);
    // Kind 2: the week (Sunday to Saturday) of the start is active, then
    // every n-th week after it.
    const double firstWeek = start - WeekdayOf(start);
    // At least 1, because fmod by 0 gives NaN, which equals no number, and the set would have no
    // days.
    const double weeks = std::max(set.N, 1);
    for (int i = lo; i <= hi; ++i) {
        const double day = d + i;
        bool on = false;
        switch (set.Kind) {
        case 1:
            // Other values of N count from the start date, not from d: start 45000 with N = 3 runs
            // on 45000, 45003 and 45006.
            if (set.N == 0)
                on = set.Days[size_t(WeekdayOf(day))];
            else
                on = set.N == 1 || std::fmod(day - start, set.N) == 0;
            break;
        case 2:
            on = set.Days[size_t(WeekdayOf(day))]
                && std::fmod((day - WeekdayOf(day) - firstWeek) / 7, weeks) == 0;
            break;
        case 3:
            // The 31st is simply passed over in months that do not have it.
            on = DateOf(day).day() == set.N;
            break;
        default:
            break;
        }
        days[size_t(i)] = on;
    }
    return days;
}

// Adds the names of the sets that run on day d to runList. A line that cannot be read is reported
// and skipped, so one bad line does not stop the others.
void ExpandAutoSets(const QStringList &autoSetLines, const QStringList &allIds, QStringList &runList, double d,
    QStringList *problems)
{
    d = std::floor(d);
    // Built once here and shared by the lines; AutoSetSchedules would build it again for each of
    // them.
    const TIdIndex index = IndexOfIds(allIds);
    for (const QString &line : autoSetLines) {
        TAutoSet set;
        try {
            set = ParseAutoSet(line);
        } catch (const ECalendarLine &error) {
            if (problems)
                problems->append(error.message());
            continue;
        }
        if (set.Start > d || d > set.End)
            continue;
        // Element 0 is day d itself.
        if (!AutoSetDays(set, d)[0])
            continue;
        for (const QString &id : IdsOfSet(SchedulesOf(set.Ids, index), allIds)) {
            // Names already in the list, from the caller or from an earlier set, are not added
            // again.
            if (!runList.contains(id))
                runList.append(id);
        }
    }
}

// Returns the names in the order and spelling of allIds. The positions in the set are valid only
// for the list it was made from, so the same allIds must be passed.
QStringList IdsOfSet(const TSchedSet &set, const QStringList &allIds)
{
    QStringList ids;
    for (int i = 0; i < allIds.size() && i < 256; ++i) {
        if (set[size_t(i)])
            ids.append(allIds[i]);
    }
    return ids;
}
