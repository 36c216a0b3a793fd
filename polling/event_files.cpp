#include "polling/event_files.h"

#include "core/object_record.h"
#include "polling/history_event.h"

#include <QBuffer>

namespace {

// The leading tagged strings of a record body ("TPF0", class name, version),
// as far as they can be read.
QStringList PeekLeadingStrings(const QByteArray &bytes, int wanted)
{
    QStringList out;
    int pos = 0;
    auto readString = [&](QString &text) -> bool {
        if (pos >= bytes.size())
            return false;
        const auto tag = uint8_t(bytes[pos++]);
        qint64 length = 0;
        if (tag == 0x06) {
            if (pos >= bytes.size())
                return false;
            length = uint8_t(bytes[pos++]);
        } else if (tag == 0x0C) {
            if (pos + 4 > bytes.size())
                return false;
            length = qint64(uint8_t(bytes[pos])) | (qint64(uint8_t(bytes[pos + 1])) << 8)
                | (qint64(uint8_t(bytes[pos + 2])) << 16) | (qint64(uint8_t(bytes[pos + 3])) << 24);
            pos += 4;
        } else {
            return false;
        }
        if (length < 0 || pos + length > bytes.size())
            return false;
        text = QString::fromLatin1(bytes.mid(pos, int(length)));
        pos += int(length);
        return true;
    };
    if (!bytes.startsWith("TPF0"))
        return out;
    pos = 4;
    QString text;
    if (!readString(text))
        return out;
    pos += 2;
    while (out.size() < wanted && readString(text))
        out.append(text);
    return out;
}

} // namespace

// --- event files ------------------------------------------------------------------------

tEventFile::tEventFile(TObjectDatabase &database, const QString &tableName)
    : TIdObjectFile(database, tHistoryEvent::StaticClass(), tableName, EventKeyName(), 10)
{ }

QString tEventFile::ObjectId(const TObject &object) const
{
    return static_cast<const tHistoryEvent &>(object).HisEvId;
}

void tEventFile::SetObjectId(TObject &object, const QString &id) const
{
    static_cast<tHistoryEvent &>(object).HisEvId = id;
}

namespace {

// The event a stored record holds. A record that cannot be read gives a
// placeholder that stands in for its row, so that the row is seen and kept:
// identifier, machine and location as far as they can be read, the status
// HsUnreadable and the error in ScriptId; `readable` is then false.
std::unique_ptr<tHistoryEvent> EventOfRecord(const QByteArray &bytes, bool &readable)
{
    QString error;
    try {
        TObjectStream stream(bytes);
        std::unique_ptr<TObject> object = ReadObjectRecord(stream);
        if (object && object->Is<tHistoryEvent>()) {
            readable = true;
            return std::unique_ptr<tHistoryEvent>(static_cast<tHistoryEvent *>(object.release()));
        }
        error = QStringLiteral("the row holds no event");
    } catch (const Exception &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    readable = false;
    const QStringList lead = PeekLeadingStrings(bytes, 3);
    std::unique_ptr<TObject> blank = tHistoryEvent::StaticClass().CreateBlank();
    std::unique_ptr<tHistoryEvent> placeholder(static_cast<tHistoryEvent *>(blank.release()));
    placeholder->HisEvId = lead.value(0);
    placeholder->MachineId = lead.value(1);
    placeholder->Location = lead.value(2);
    placeholder->Status = HsUnreadable;
    placeholder->Step = HsUnreadable;
    placeholder->ScriptId = error;
    return placeholder;
}

} // namespace

std::unique_ptr<TObject> tEventFile::DoReadObject(TObjectStream &stream)
{
    TObjectFile::DoReadStream(stream);
    auto *buffer = qobject_cast<QBuffer *>(&stream.Device());
    if (!buffer) {
        stream.Rewind();
        return ReadObjectRecord(stream);
    }
    bool readable = false;
    return EventOfRecord(buffer->data(), readable);
}

std::unique_ptr<tHistoryEvent> ReadUnattachedEvent(const QByteArray &record)
{
    TDetachedEventReads off;
    bool readable = false;
    return EventOfRecord(record, readable);
}

tPendingFile::tPendingFile(TObjectDatabase &database)
    : tEventFile(database, QStringLiteral("Pending"))
{ }

tHistoryFile::tHistoryFile(TObjectDatabase &database)
    : tEventFile(database, QStringLiteral("History"))
{ }
