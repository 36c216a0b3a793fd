#pragma once

#include "core/object_database.h"
#include "polling/object_rows.h"

#include <QByteArray>
#include <QString>

#include <memory>

class tHistoryEvent;
class TObjectStream;

// The key field and index of the event files.
inline QString EventKeyName()
{
    return QStringLiteral("HisEvId");
}

// An object file of events: key "HisEvId" (string, size 10), index "HisEvId"
// (primary, unique). A row whose record cannot be read loads as an event
// with the status HsUnreadable, its identifier (and machine and location
// where they can still be read) and the error in ScriptId, so that walks and
// look-ups see it, report it and keep it.
class tEventFile : public TIdObjectFile
{
public:
    tEventFile(TObjectDatabase &database, const QString &tableName);
    QString ObjectId(const TObject &object) const override;
    void SetObjectId(TObject &object, const QString &id) const override;

protected:
    // The record decoded once: the event, or the placeholder of a record
    // that cannot be read.
    std::unique_ptr<TObject> DoReadObject(TObjectStream &stream) override;
};

// The event a stored record of an event file holds, its actions not attached
// to a machine (enough to show it); a record that cannot be read gives the
// placeholder the event files load for it (see tEventFile).
std::unique_ptr<tHistoryEvent> ReadUnattachedEvent(const QByteArray &record);

class tPendingFile : public tEventFile
{
public:
    explicit tPendingFile(TObjectDatabase &database);
};

class tHistoryFile : public tEventFile
{
public:
    explicit tHistoryFile(TObjectDatabase &database);
};
