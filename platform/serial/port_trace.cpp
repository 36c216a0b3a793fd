#include "platform/serial/port_trace.h"

#include "platform/paths/whole_file.h"

#include <QDateTime>

#include <cstdlib>
#include <limits>
#include <string>

namespace kwa::serial {

namespace {

const char *directionName(PortTrace::Direction direction)
{
    switch (direction) {
    case PortTrace::Direction::In:
        return "In ";
    case PortTrace::Direction::Out:
        return "Out";
    case PortTrace::Direction::Text:
        break;
    }
    return "---";
}

// The local time of day now. Working out the local time of an instant (the
// time zone's rules) is the costly part, and a zone's offset changes only on
// a whole second: the local time of the current second is kept, with the TZ
// setting it was worked out under, and the clock's milliseconds are added to
// it. A new second or another TZ setting works it out anew.
QTime timeOfDayNow()
{
    struct Cache
    {
        qint64 second = std::numeric_limits<qint64>::min();
        int msOfDay = 0;
        bool zoneSet = false;
        std::string zone;
    };
    static thread_local Cache cache;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    const char *zone = std::getenv("TZ");
    if (second != cache.second || (zone != nullptr) != cache.zoneSet || (zone && cache.zone != zone)) {
        cache.msOfDay = QDateTime::fromMSecsSinceEpoch(second * 1000).time().msecsSinceStartOfDay();
        cache.second = second;
        cache.zoneSet = zone != nullptr;
        cache.zone = zone ? zone : "";
    }
    return QTime::fromMSecsSinceStartOfDay(cache.msOfDay + int(now - second * 1000));
}

// The time as "hh:mm:ss.zzz", written out digit by digit: a log line is
// stamped at every port event.
QString stampText(const QTime &time)
{
    const int ms = time.msecsSinceStartOfDay();
    const int fields[4] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    QString text(12, u'0');
    QChar *out = text.data();
    auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = QChar(u'0' + value % 10);
        out += digits;
    };
    put(fields[0], 2);
    *out++ = u':';
    put(fields[1], 2);
    *out++ = u':';
    put(fields[2], 2);
    *out++ = u'.';
    put(fields[3], 3);
    return text;
}

QString header(const QString &what, const QString &portName)
{
    return QStringLiteral("%1 of %2, written %3\n")
        .arg(what, portName, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

bool writeBytes(const QString &fileName, const QByteArray &bytes, bool append, QString *error)
{
    const QString why = append ? wholefile::append(fileName, bytes) : wholefile::write(fileName, bytes);
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
}

} // namespace

PortTrace::PortTrace(int capacity)
    : m_capacity(qMax(1, capacity))
{ }

void PortTrace::setCapacity(int bytes)
{
    m_capacity = qMax(1, bytes);
    trim();
}

void PortTrace::add(Direction direction, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const QTime now = timeOfDayNow();
    // Bytes that follow others of the same direction within the same
    // millisecond join them, so a byte-by-byte trickle stays readable.
    if (!m_entries.empty() && m_entries.back().direction == direction && direction != Direction::Text
        && m_entries.back().time == now) {
        m_entries.back().bytes.append(bytes);
    } else {
        m_entries.push_back(Entry {now, direction, bytes});
    }
    m_size += int(bytes.size());
    trim();
}

void PortTrace::addText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    m_entries.push_back(Entry {timeOfDayNow(), Direction::Text, bytes});
    m_size += int(bytes.size());
    trim();
}

void PortTrace::clear()
{
    m_entries.clear();
    m_size = 0;
}

void PortTrace::trim()
{
    while (m_size > m_capacity && !m_entries.empty()) {
        Entry &front = m_entries.front();
        const int excess = m_size - m_capacity;
        if (front.direction != Direction::Text && front.bytes.size() > excess) {
            front.bytes.remove(0, excess);
            m_size -= excess;
        } else {
            m_size -= int(front.bytes.size());
            m_entries.pop_front();
        }
    }
}

QString PortTrace::format() const
{
    QString out;
    for (const Entry &entry : m_entries) {
        const QString stamp = stampText(entry.time);
        const QLatin1String dir(directionName(entry.direction));
        if (entry.direction == Direction::Text) {
            out += QStringLiteral("%1 %2 %3\n").arg(stamp, dir, QString::fromUtf8(entry.bytes));
            continue;
        }
        for (qsizetype at = 0; at < entry.bytes.size(); at += 16) {
            const QByteArray chunk = entry.bytes.mid(at, 16);
            QString hex;
            QString text;
            for (const char c : chunk) {
                hex += QStringLiteral("%1 ").arg(uchar(c), 2, 16, QLatin1Char('0')).toUpper();
                text += (uchar(c) >= 0x20 && uchar(c) < 0x7f) ? QLatin1Char(c) : QLatin1Char('.');
            }
            out += QStringLiteral("%1 %2 %3|%4|\n").arg(stamp, dir, hex.leftJustified(48), text);
        }
    }
    return out;
}

bool PortTrace::writeTo(const QString &fileName, const QString &portName, bool append, QString *error) const
{
    return writeBytes(fileName, (header(QStringLiteral("Trace"), portName) + format()).toUtf8(), append, error);
}

PortLog::PortLog(int capacity)
    : m_capacity(qMax(1, capacity))
{ }

void PortLog::setCapacity(int bytes)
{
    m_capacity = qMax(1, bytes);
    trim();
}

void PortLog::add(const QString &text)
{
    const QString line = stampText(timeOfDayNow()) + QLatin1Char(' ') + text;
    const qsizetype before = m_text.size();
    m_text += line.toUtf8();
    m_text += '\n';
    m_lines.push_back(Line {int(line.size()) + 1, int(m_text.size() - before)});
    m_size += m_lines.back().chars;
    trim();
}

void PortLog::clear()
{
    m_lines.clear();
    m_text.clear();
    m_head = 0;
    m_size = 0;
}

void PortLog::trim()
{
    while (m_size > m_capacity && !m_lines.empty()) {
        m_size -= m_lines.front().chars;
        m_head += m_lines.front().bytes;
        m_lines.pop_front();
    }
    // The text given way is dropped once it is half of what is held.
    if (m_head > 0 && m_head >= m_text.size() / 2) {
        m_text.remove(0, m_head);
        m_head = 0;
    }
}

QString PortLog::format() const
{
    return QString::fromUtf8(m_text.constData() + m_head, m_text.size() - m_head);
}

bool PortLog::writeTo(const QString &fileName, const QString &portName, bool append, QString *error) const
{
    QByteArray bytes = header(QStringLiteral("Log"), portName).toUtf8();
    bytes.append(m_text.constData() + m_head, m_text.size() - m_head);
    return writeBytes(fileName, bytes, append, error);
}

} // namespace kwa::serial
