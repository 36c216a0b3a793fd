#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <deque>

// The trace and the log of a serial port. Both are kept in memory, bounded,
// and written to a file when asked; they live on the thread of their port.
namespace kwa::serial {

// The last bytes that went in and out of a port, with the text lines the
// program added, dumped as a hex listing. The bound counts data bytes and
// text bytes alike; the oldest entries give way first.
class PortTrace
{
public:
    enum class Direction
    {
        In,
        Out,
        Text
    };

    explicit PortTrace(int capacity = 10000);

    int capacity() const { return m_capacity; }
    void setCapacity(int bytes);
    // Bytes held, data and text together.
    int size() const { return m_size; }
    bool isEmpty() const { return m_entries.empty(); }

    void add(Direction direction, const QByteArray &bytes);
    void addText(const QString &text);
    void clear();

    // The listing: one line per 16 bytes of an entry, each with the time,
    // the direction ("In", "Out" or "---" for text), the bytes in hex and
    // their printable characters.
    QString format() const;
    // Writes the listing, headed by the port's name, to a file (created
    // anew, or appended to); false with the reason when it cannot.
    bool writeTo(
        const QString &fileName, const QString &portName, bool append, QString *error = nullptr) const;

private:
    struct Entry
    {
        QTime time;
        Direction direction;
        QByteArray bytes;
    };
    void trim();

    std::deque<Entry> m_entries;
    int m_capacity;
    int m_size = 0;
};

// A text log of what happened on a port, one time-stamped line per event,
// bounded in characters (a line counts its characters and its line end); the
// oldest lines give way first. The lines are kept as the text the file gets,
// one after another, so that writing and emptying the log take no line apart.
class PortLog
{
public:
    explicit PortLog(int capacity = 10000);

    int capacity() const { return m_capacity; }
    void setCapacity(int bytes);
    int size() const { return m_size; }
    bool isEmpty() const { return m_lines.empty(); }

    void add(const QString &text);
    void clear();
    QString format() const;
    bool writeTo(
        const QString &fileName, const QString &portName, bool append, QString *error = nullptr) const;

private:
    void trim();

    struct Line
    {
        int chars; // characters, with the line end
        int bytes; // bytes in m_text, with the line end
    };
    // The lines' UTF-8 text, each ending in "\n", from m_head on.
    QByteArray m_text;
    qsizetype m_head = 0;
    std::deque<Line> m_lines;
    int m_capacity;
    int m_size = 0;
};

} // namespace kwa::serial
