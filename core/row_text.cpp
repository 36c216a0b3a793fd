/*
 * Writes numbers, dates and times as text in the locale's form and reads them back. The
 * constructor copies the locale's symbols, names and formats, and Tokenize cuts both formats into
 * token lists. format writes by walking a list and parse reads by walking the same one, so the two
 * directions stay in step. Where a format gave no list, or a text does not fit it, QLocale takes
 * over with the stored format string. That path builds a new QLocale at each call, so the default
 * locale must not change while an object is in use.
 */
#include "core/row_text.h"

#include <QLocale>

#include <charconv>
#include <cmath>

namespace {

using Token = TRowTextFormats::Token;

// The tokens of a QLocale date or time format; nothing when it holds a field
// written by name (weekday, month name) or a time zone.
std::optional<QList<Token>> Tokenize(const QString &format)
{
    // Each pass takes a run of equal characters: "HH:mm:ss" gives Hour24 of width 2, a ":"
    // literal, Minute, another ":" and Second.
    QList<Token> tokens;
    bool ampm = false;
    const auto literal = [&tokens](const QString &text) {
        if (!tokens.isEmpty() && tokens.last().kind == Token::Literal)
            tokens.last().text += text;
        else
            tokens.append({Token::Literal, 0, text});
    };
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < n && format[i + run] == c)
            ++run;
        if (c == u'\'') {
            // Quoted text; '' stands for one quote.
            if (run >= 2) {
                // Of an odd run the last quote is left over and opens quoted text in the next
                // pass: three quotes give one literal quote and one opening quote.
                literal(QString(run / 2, u'\''));
                i += run / 2 * 2;
                continue;
            }
            qsizetype end = format.indexOf(u'\'', i + 1);
            // An unclosed quote takes the rest of the format; i then becomes n + 1, which still
            // ends the loop.
            if (end < 0)
                end = n;
            literal(format.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == u'A' || c == u'a') {
            // The marker may be one letter or two; the case of its first letter decides the case
            // that format writes.
            const bool pair = i + 1 < n && (format[i + 1] == u'P' || format[i + 1] == u'p');
            tokens.append({Token::AmPm, 0, c == u'A' ? QStringLiteral("AP") : QStringLiteral("ap")});
            ampm = true;
            i += pair ? 2 : 1;
            continue;
        }
        // Kept apart from run, which the z case sets to 3: a single "z" must still move i by one.
        const qsizetype consumed = run;
        Token token;
        switch (c.unicode()) {
        case u'd':
            token.kind = run > 2 ? Token::DayName : Token::Day;
            break;
        case u'M':
            token.kind = run > 2 ? Token::MonthName : Token::Month;
            break;
        case u'y':
            if (run != 2 && run != 4)
                return std::nullopt;
            token.kind = Token::Year;
            break;
        case u'h':
            token.kind = Token::Hour12;
            break;
        case u'H':
            token.kind = Token::Hour24;
            break;
        case u'm':
            token.kind = Token::Minute;
            break;
        case u's':
            token.kind = Token::Second;
            break;
        case u'z':
            token.kind = Token::Milli;
            run = 3;
            break;
        case u't':
            return std::nullopt;
        default:
            literal(QString(run, c));
            i += run;
            continue;
        }
        if ((token.kind == Token::DayName || token.kind == Token::MonthName) && run > 4)
            return std::nullopt;
        if (token.kind != Token::Year && token.kind != Token::Milli && token.kind != Token::DayName
            && token.kind != Token::MonthName && run > 2)
            return std::nullopt;
        token.width = int(run);
        tokens.append(token);
        i += consumed;
    }
    // An AM/PM marker may come after the hour, so the meaning of h is settled only when the whole
    // format has been read. Without a marker, "h" counts from 0 to 23.
    if (!ampm) {
        for (Token &token : tokens)
            if (token.kind == Token::Hour12)
                token.kind = Token::Hour24;
    }
    return tokens;
}

// The width is a minimum: 7 in width 2 gives "07", 12 in width 1 gives "12". An int takes at most
// 11 characters, so the buffer suffices.
void AppendDigits(QString &out, int value, int width)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    for (qsizetype i = result.ptr - buffer; i < width; ++i)
        out += u'0';
    out += QLatin1StringView(buffer, result.ptr - buffer);
}

// Reads up to `most` digits (at least one) at pos.
bool ReadDigits(QStringView text, qsizetype &pos, int most, int &value)
{
    // Without a digit the value is 0 and pos has not moved. The callers ask for at most four
    // digits, so the int cannot overflow.
    value = 0;
    int digits = 0;
    // isDigit also accepts digits of other scripts; the bound of 128 leaves 0 to 9, for which the
    // subtraction below holds.
    while (digits < most && pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
        value = value * 10 + (text[pos].unicode() - u'0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

// Puts the milliseconds after the last s, so "h:mm:ss AP" becomes "h:mm:ss.zzz AP". Only the
// QLocale paths need it; on the token path format and parse handle the milliseconds at the Second
// token.
QString WithMillis(const QString &format)
{
    QString result = format;
    const qsizetype at = result.lastIndexOf(u's');
    if (at >= 0)
        result.insert(at + 1, QStringLiteral(".zzz"));
    return result;
}

} // namespace

// Both formats get their final shape before Tokenize sees them. The QLocale paths use the same
// strings, so a text has one form whichever path writes it.
TRowTextFormats::TRowTextFormats(Years years)
{
    const QLocale locale;
    m_decimal = locale.decimalPoint().isEmpty() ? QChar(u'.') : locale.decimalPoint().at(0);
    m_am = locale.amText();
    m_pm = locale.pmText();
    m_dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // "yy" is also found inside "yyyy"; without the first test a four-digit year would grow to
    // eight letters.
    if (years == Years::FourDigits && !m_dateFormat.contains(QStringLiteral("yyyy")))
        m_dateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    m_timeFormat = locale.timeFormat(QLocale::LongFormat);
    m_timeFormat.remove(u't');
    m_timeFormat = m_timeFormat.trimmed();
    // A time is written to the second at least.
    if (!m_timeFormat.contains(u's'))
        m_timeFormat = QStringLiteral("HH:mm:ss");
    // Form 0 holds the short names and form 1 the long ones, which is what the index token.width >
    // 3 picks later.
    for (int form = 0; form < 2; ++form) {
        const QLocale::FormatType type = form == 0 ? QLocale::ShortFormat : QLocale::LongFormat;
        m_monthNames[form].append(QString());
        m_dayNames[form].append(QString());
        for (int i = 1; i <= 12; ++i)
            m_monthNames[form].append(locale.monthName(i, type));
        for (int i = 1; i <= 7; ++i)
            m_dayNames[form].append(locale.dayName(i, type));
    }
    m_date = Tokenize(m_dateFormat);
    m_time = Tokenize(m_timeFormat);
}

void TRowTextFormats::AppendNumber(QString &out, double value) const
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const qsizetype start = out.size();
    out += QLatin1StringView(buffer, result.ptr - buffer);
    if (m_decimal != u'.') {
        // Starts at the old end of out, since points in text that was already there must stay.
        // to_chars itself knows no locale and writes a point.
        for (qsizetype i = start; i < out.size(); ++i)
            if (out[i] == u'.')
                out[i] = m_decimal;
    }
}

QString TRowTextFormats::NumberText(double value) const
{
    QString text;
    AppendNumber(text, value);
    return text;
}

// Tries from_chars on a plain copy first, then the default locale, then the C locale. A blank text
// gives nothing rather than 0.
std::optional<double> TRowTextFormats::ReadNumber(QStringView text) const
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    char buffer[64];
    qsizetype n = 0;
    // A text too long for the buffer, or one with characters beyond ASCII other than the
    // separator, goes straight to QLocale.
    bool plain = trimmed.size() < qsizetype(sizeof buffer);
    for (qsizetype i = 0; plain && i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        // A point is copied unchanged as well, so with a decimal comma both "1,5" and "1.5" give
        // 1.5.
        if (c == m_decimal.unicode())
            buffer[n++] = '.';
        else if (c < 128)
            buffer[n++] = char(c);
        else
            plain = false;
    }
    double value = 0;
    if (plain) {
        // from_chars does not accept a leading plus sign, so it is stepped over.
        const char *begin = buffer[0] == '+' ? buffer + 1 : buffer;
        const auto result = std::from_chars(begin, buffer + n, value);
        // The number must use up the whole text. from_chars also accepts "inf" and "nan", hence
        // the test for a finite value after a full match.
        if (result.ec == std::errc() && result.ptr == buffer + n)
            return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    bool ok = false;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    value = locale.toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

void TRowTextFormats::format(QString &out, const QList<Token> &tokens, const QDate &date, const QTime &time, bool millis) const
{
    for (const Token &token : tokens) {
        switch (token.kind) {
        case Token::Literal:
            out += token.text;
            break;
        case Token::Day:
            AppendDigits(out, date.day(), token.width);
            break;
        case Token::Month:
            AppendDigits(out, date.month(), token.width);
            break;
        case Token::Year:
            AppendDigits(out, token.width == 2 ? date.year() % 100 : date.year(), token.width);
            break;
        case Token::Hour24:
            AppendDigits(out, time.hour(), token.width);
            break;
        case Token::Hour12:
            // Hours 0 and 12 are both written as 12, and 13 as 1; the AM/PM token tells them
            // apart.
            AppendDigits(out, time.hour() % 12 == 0 ? 12 : time.hour() % 12, token.width);
            break;
        case Token::Minute:
            AppendDigits(out, time.minute(), token.width);
            break;
        case Token::Second:
            AppendDigits(out, time.second(), token.width);
            // The separator is a point in every locale, because parse looks for a point here: 5 s
            // and 40 ms give "05.040" in width 2.
            if (millis) {
                out += u'.';
                AppendDigits(out, time.msec(), 3);
            }
            break;
        case Token::Milli:
            AppendDigits(out, time.msec(), 3);
            break;
        case Token::AmPm: {
            const QString &text = time.hour() < 12 ? m_am : m_pm;
            out += token.text == QLatin1String("AP") ? text.toUpper() : text.toLower();
            break;
        }
        case Token::MonthName:
            out += m_monthNames[token.width > 3][date.month()];
            break;
        case Token::DayName:
            out += m_dayNames[token.width > 3][date.dayOfWeek()];
            break;
        }
    }
}

// Success means that the tokens fit, not that the text is used up, so the callers compare pos with
// the size or read on from it. Only the half whose pointer is given is built and validated.
bool TRowTextFormats::parse(const QList<Token> &tokens, QStringView text, qsizetype &pos, QDate *date,
    QTime *time) const
{
    int day = 1, month = 1, year = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // -1 means no marker read, 0 AM and 1 PM.
    int pm = -1;
    bool hour12 = false;
    for (const Token &token : tokens) {
        switch (token.kind) {
        case Token::Literal:
            if (!text.mid(pos).startsWith(token.text))
                return false;
            pos += token.text.size();
            break;
        case Token::Day:
            // Takes one or two digits whatever the token's width, so "5" and "05" both fit.
            if (!ReadDigits(text, pos, 2, day))
                return false;
            break;
        case Token::Month:
            if (!ReadDigits(text, pos, 2, month))
                return false;
            break;
        case Token::Year:
            // Here the width is the limit: in "yyyyMMdd" the year stops after four digits and
            // leaves the rest to the month.
            if (!ReadDigits(text, pos, token.width, year))
                return false;
            if (token.width == 2)
                year += 1900;
            break;
        case Token::Hour12:
            hour12 = true;
            [[fallthrough]];
        case Token::Hour24:
            if (!ReadDigits(text, pos, 2, hour))
                return false;
            break;
        case Token::Minute:
            if (!ReadDigits(text, pos, 2, minute))
                return false;
            break;
        case Token::Second:
            if (!ReadDigits(text, pos, 2, second))
                return false;
            // The fraction is optional and has no token of its own. A digit must follow the point,
            // otherwise the point is left for the next literal.
            if (pos + 1 < text.size() && text[pos] == u'.' && text[pos + 1].isDigit()) {
                ++pos;
                const qsizetype start = pos;
                if (!ReadDigits(text, pos, 3, msec))
                    return false;
                // The digits are a decimal fraction: ".5" means 500 ms and ".04" means 40 ms.
                for (qsizetype digits = pos - start; digits < 3; ++digits)
                    msec *= 10;
            }
            break;
        case Token::Milli:
            if (!ReadDigits(text, pos, 3, msec))
                return false;
            break;
        case Token::AmPm:
            if (text.mid(pos).startsWith(m_am, Qt::CaseInsensitive)) {
                pm = 0;
                pos += m_am.size();
            } else if (text.mid(pos).startsWith(m_pm, Qt::CaseInsensitive)) {
                pm = 1;
                pos += m_pm.size();
            } else {
                return false;
            }
            break;
        case Token::MonthName:
        case Token::DayName: {
            // The longest name that fits (a short name may begin a long one).
            const QStringList &names = token.kind == Token::MonthName ? m_monthNames[token.width > 3]
                                                                      : m_dayNames[token.width > 3];
            int found = 0;
            for (int i = 1; i < names.size(); ++i) {
                // Empty names are passed over because any text starts with an empty string. Index
                // 0 is never a match, so found can use it for "none".
                if (!names[i].isEmpty() && text.mid(pos).startsWith(names[i], Qt::CaseInsensitive)
                    && (found == 0 || names[i].size() > names[found].size()))
                    found = i;
            }
            if (found == 0)
                return false;
            pos += names[found].size();
            if (token.kind == Token::MonthName)
                month = found;
            break;
        }
        }
    }
    if (date) {
        *date = QDate(year, month, day);
        // Catches what reading the digits lets through, such as month 13 or 31 April.
        if (!date->isValid())
            return false;
    }
    if (time) {
        if (hour12) {
            if (hour < 1 || hour > 12)
                return false;
            // The remainder turns 12 into 0 before PM adds its 12: 12 AM gives 0, 12 PM gives 12
            // and 1 PM gives 13.
            hour = hour % 12 + (pm == 1 ? 12 : 0);
        }
        *time = QTime(hour, minute, second, msec);
        if (!time->isValid())
            return false;
    }
    return true;
}

void TRowTextFormats::AppendDate(QString &out, const QDate &date) const
{
    if (!date.isValid())
        return;
    // m_lastDate starts out invalid and so cannot equal the valid date here; the first call builds
    // its text.
    if (date == m_lastDate) {
        out += m_lastDateText;
        return;
    }
    // parse reads at most four digits of a year, so 10000 could not be read back by the tokens.
    // Years outside this range go to QLocale and leave the remembered date as it was.
    if (m_date && date.year() >= 1000 && date.year() <= 9999) {
        m_lastDateText.resize(0);
        format(m_lastDateText, *m_date, date, {}, false);
        m_lastDate = date;
        out += m_lastDateText;
    } else
        out += QLocale().toString(date, m_dateFormat);
}

void TRowTextFormats::AppendTime(QString &out, const QTime &time) const
{
    if (!time.isValid())
        return;
    const bool millis = time.msec() != 0;
    if (m_time)
        format(out, *m_time, {}, time, millis);
    else
        out += QLocale().toString(time, millis ? WithMillis(m_timeFormat) : m_timeFormat);
}

QString TRowTextFormats::DateText(const QDate &date) const
{
    QString text;
    AppendDate(text, date);
    return text;
}

QString TRowTextFormats::TimeText(const QTime &time) const
{
    QString text;
    AppendTime(text, time);
    return text;
}

// The blank is written even when the date or the time is invalid and adds nothing.
QString TRowTextFormats::DateTimeText(const QDate &date, const QTime &time) const
{
    QString text;
    AppendDate(text, date);
    text += u' ';
    AppendTime(text, time);
    return text;
}

QDate TRowTextFormats::ReadDate(QStringView text) const
{
    const QStringView t = text.trimmed();
    QDate date;
    qsizetype pos = 0;
    if (m_date && parse(*m_date, t, pos, &date, nullptr) && pos == t.size())
        return date;
    return QLocale().toDate(t.toString(), m_dateFormat);
}

QTime TRowTextFormats::ReadTime(QStringView text) const
{
    const QStringView t = text.trimmed();
    QTime time;
    qsizetype pos = 0;
    if (m_time && parse(*m_time, t, pos, nullptr, &time) && pos == t.size())
        return time;
    // AppendTime leaves out milliseconds of 0, so a text may have either form and both are tried.
    time = QLocale().toTime(t.toString(), WithMillis(m_timeFormat));
    return time.isValid() ? time : QLocale().toTime(t.toString(), m_timeFormat);
}

// date and time may be changed even when the result is false, so only the result tells whether
// they can be used.
bool TRowTextFormats::ReadDateTime(QStringView text, QDate &date, QTime &time) const
{
    const QStringView t = text.trimmed();
    time = QTime(0, 0);
    if (m_date && m_time) {
        qsizetype pos = 0;
        if (parse(*m_date, t, pos, &date, nullptr)) {
            if (pos == t.size())
                return true;
            if (t[pos] == u' ') {
                ++pos;
                if (parse(*m_time, t, pos, nullptr, &time) && pos == t.size())
                    return true;
            }
        }
    }
    // The time follows the blank after the date, whose format may hold blanks
    // of its own ("d MMM yyyy").
    qsizetype space = -1;
    // Runs once more than the format has blanks: for "d MMM yyyy" the third blank of "5 Jan 2024
    // 10:20:30" is the one before the time. With fewer blanks the whole text is taken as a date.
    for (qsizetype blanks = m_dateFormat.count(u' '); blanks >= 0; --blanks) {
        space = t.indexOf(u' ', space + 1);
        if (space < 0)
            break;
    }
    date = QLocale().toDate((space < 0 ? t : t.left(space)).toString(), m_dateFormat);
    if (!date.isValid())
        return false;
    time = space < 0 ? QTime(0, 0) : ReadTime(t.mid(space + 1));
    return time.isValid();
}
