#pragma once

// Test objects of the object database tests: a machine-like streamable
// object, an object file of machines and an engine alias on a folder.

#include "core/object_database.h"
#include "platform/db/database.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "tests/support/temp_root.h"

class TOdbTestMachine : public TObject
{
    KWA_OBJECT(TOdbTestMachine, TObject)
public:
    TOdbTestMachine(const QString &id, const QString &name, qint32 number = 0)
        : MachineId(id)
        , Name(name)
        , Number(number)
    {
        Register();
    }

    static void Register()
    {
        static bool done = false;
        if (done)
            return;
        done = true;
        RegisterStreamable(StaticClass(), {[](TObject *o, TObjectReader &r) {
            auto *m = static_cast<TOdbTestMachine *>(o);
            m->MachineId = r.ReadString();
            m->Name = r.ReadString();
            m->Number = r.ReadInteger();
        }},
            {[](const TObject *o, TObjectWriter &w) {
                const auto *m = static_cast<const TOdbTestMachine *>(o);
                w.WriteString(m->MachineId);
                w.WriteString(m->Name);
                w.WriteInteger(m->Number);
            }});
    }

    QString MachineId;
    QString Name;
    qint32 Number = 0;

private:
    TOdbTestMachine() = default;
};

inline const TOdbTestMachine &machineOf(TObject *object)
{
    return *static_cast<TOdbTestMachine *>(object);
}

// Key "MachineId" (string of size 32, primary and unique) and a secondary
// index "ByName" on the name, with the given options.
class MachineFile : public TObjectFile
{
public:
    explicit MachineFile(TObjectDatabase &database, const QString &table = QStringLiteral("Machine"),
        TOdbIndexOptions byNameOptions = {oioCaseInsensitive})
        : TObjectFile(database, TOdbTestMachine::StaticClass(), table)
        , m_byNameOptions(byNameOptions)
    {
        TOdbTestMachine::Register();
    }

    void ObjectToFields(const TObject &object) override
    {
        const auto &m = static_cast<const TOdbTestMachine &>(object);
        FieldByName("MachineId").SetStringValue(m.MachineId);
        FieldByName("Name").SetStringValue(m.Name);
    }

    void FieldsToObject(TObject &object) override
    {
        static_cast<TOdbTestMachine &>(object).MachineId = FieldByName("MachineId").GetStringValue();
    }

    // Open, creating the table when it is missing.
    void OpenOrCreate()
    {
        try {
            Open();
        } catch (const kwa::db::EDBEngineError &) {
            CreateTable();
            Open();
        }
    }

    void Put(const QString &id, const QString &name)
    {
        const TOdbTestMachine m(id, name);
        SetCurrentObject(&m);
        Insert();
    }

    // Finds the machine of the id on the current index.
    bool Seek(const QString &id)
    {
        const TOdbTestMachine key(id, QString());
        SetCurrentObject(&key);
        return Find();
    }

    // The ids of all rows in the current index's order.
    QStringList Walk()
    {
        QStringList ids;
        for (bool more = First(); more; more = Next())
            ids.append(machineOf(GetCurrentObject()).MachineId);
        return ids;
    }

protected:
    void DefineFields() override
    {
        AddField("MachineId", oftString, 32);
        AddField("Name", oftString, 21);
    }
    void DefineIndexes() override
    {
        AddIndex("MachineId", {oioPrimary, oioUnique}, {"MachineId"});
        AddIndex("ByName", m_byNameOptions, {"Name"});
    }

private:
    TOdbIndexOptions m_byNameOptions;
};

// Adds an alias on a folder under the root and returns the folder: the
// driver "PARADOX" or "DBASE" makes a standard alias with that default
// driver; any other becomes the alias's type.
inline QString addAlias(const TempRoot &root, const QString &alias, const QString &driver)
{
    const QString folder = root.makeDir(alias);
    kwa::dbconfig::EngineConfig config = kwa::dbconfig::EngineConfig::load();
    config.addAlias(alias, driver, QStringLiteral("PATH:") + kwa::paths::toWindows(folder));
    config.save();
    return folder;
}
