#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// The texts of column values in text backups and poll exports, and their
// reading back, in the system's formats taken once per operation:
//  - numbers as the shortest text that reads back to the same double, with
//    the system's decimal separator;
//  - dates in the short date format with the year in four digits (a date
//    read back never falls into another century), or, for export files, as
//    that format has it;
//  - times in the long time format without a time zone, the milliseconds
//    after the seconds (".zzz") when they are not 0.
// The formats made of numeric fields, separators and AM/PM (the usual ones)
// are written and read by hand; any other goes through QLocale.
//
// One thread: the caller's; an object serves one operation.
class TRowTextFormats
{
public:
    // The years of dates: four digits (backups, read back by the program),
    // or as the system's short date format has them (export files, read by
    // other programs).
    enum class Years
    {
        FourDigits,
        AsTheSystemWritesThem
    };

    // The formats of the current default locale.
    explicit TRowTextFormats(Years years = Years::FourDigits);

    QString NumberText(double value) const;
    // The texts above added to the end of `out`.
    void AppendNumber(QString &out, double value) const;
    void AppendDate(QString &out, const QDate &date) const;
    void AppendTime(QString &out, const QTime &time) const;
    // The value of a number text written by NumberText, or by the system's
    // general format; nothing when the text is no finite number ("nan",
    // "inf" and numbers beyond the range of a double are none).
    std::optional<double> ReadNumber(QStringView text) const;

    QString DateText(const QDate &date) const;
    QString TimeText(const QTime &time) const;
    // The date, a blank and the time.
    QString DateTimeText(const QDate &date, const QTime &time) const;
    // Texts as the writers above give them; an invalid value when the text
    // is not in that form. A date-time without its time is at midnight.
    QDate ReadDate(QStringView text) const;
    QTime ReadTime(QStringView text) const;
    bool ReadDateTime(QStringView text, QDate &date, QTime &time) const;

    QString DateFormat() const { return m_dateFormat; }
    QString TimeFormat() const { return m_timeFormat; }

    // One piece of a date or time format.
    struct Token
    {
        enum Kind
        {
            Literal,
            Day,
            Month,
            Year,
            Hour24,
            Hour12,
            Minute,
            Second,
            Milli,
            AmPm,
            MonthName, // width 3 the short name, 4 the long one
            DayName // the weekday: written, and skipped when read
        };
        Kind kind = Literal;
        int width = 0; // digits written (at least); Year: 2 or 4
        QString text; // Literal: the text; AmPm: "AP" or "ap"
    };

private:
    void format(QString &out, const QList<Token> &tokens, const QDate &date, const QTime &time, bool millis) const;
    // Reads `text` from `pos` by the tokens; false when it does not fit.
    bool parse(const QList<Token> &tokens, QStringView text, qsizetype &pos, QDate *date, QTime *time) const;

    QChar m_decimal;
    QString m_am;
    QString m_pm;
    QString m_dateFormat;
    QString m_timeFormat;
    // The month and weekday names, 1-based (index 0 unused).
    QStringList m_monthNames[2];
    QStringList m_dayNames[2];
    // Empty when the format holds a field only QLocale knows.
    std::optional<QList<Token>> m_date;
    std::optional<QList<Token>> m_time;
    // The last date written by the tokens and its text: the rows of a table
    // often follow each other within one day.
    mutable QDate m_lastDate;
    mutable QString m_lastDateText;
};
