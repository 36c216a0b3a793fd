#pragma once

#include "core/global_databases.h"
#include "platform/db/table.h"
#include "platform/dbconfig/engine_config.h"
#include "platform/paths/paths.h"
#include "platform/ui/test_answers.h"
#include "programming/programming_startup.h"
#include "registers/ecr.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg.h"
#include "registers/work_file.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_root.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>
#include <memory>

// Shared set-up of the programming table tests: a temporary root whose data
// alias points at a real folder, the programming classes registered, and
// helpers that build received frames and read sent blocks.

inline QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// A block as the link stores it after a receive: DLE STX, blocks to come,
// record count, the data, DLE ETX and two CRC bytes.
inline QByteArray Frame(const QByteArray &data, int records = 1)
{
    return QByteArray("\x10\x02", 2) + char(0) + char(records) + data + QByteArray("\x10\x03\x00\x00", 4);
}

// A chain of program tables as one firmware has it: the head the user sends,
// then its members in chain order.
struct ProgramChain
{
    QString firmware;
    QStringList members;
};

// A machine's register driver of one firmware class, with real tables.
class ProgrammingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { RegisterProgrammingClasses(); }

    void SetUp() override
    {
        root.makeCurrent();
        root.makeDir(QStringLiteral("Program Files/Borland/Common Files/BDE"));
        const QString dataFolder = root.makeDir(QStringLiteral("Data"));
        auto config = kwa::dbconfig::EngineConfig::load();
        config.addAlias(GetDataAliasName(), QStringLiteral("PARADOX"),
            QStringLiteral("PATH:") + kwa::paths::toWindows(dataFolder));
        config.save();
    }

    void TearDown() override
    {
        drivers.clear();
        FreeProgDatabase();
    }

    // A driver of the firmware class (e.g. "tEcrKwa3000V0403"), kept for the test.
    tEcr &Driver(const QString &firmwareClass)
    {
        const TClassRef &cls = StreamableClassByName(firmwareClass);
        drivers.push_back(tEcr::CreateOfClass(cls, nullptr));
        return *drivers.back();
    }

    // The driver's program of that class name; fails the test when none.
    tEcrPrg &Program(tEcr &ecr, const QString &className)
    {
        tEcrPrg *prg = ecr.FindPrgByClassName(className);
        EXPECT_NE(prg, nullptr) << className.toStdString();
        if (!prg)
            throw Exception(QStringLiteral("no program ") + className);
        return *prg;
    }

    tEcrPrg &Program(const QString &firmwareClass, const QString &className)
    {
        return Program(Driver(firmwareClass), className);
    }

    // The chains of every Kwa 3000 firmware (made with drivers of the test).
    QList<ProgramChain> ChainsOfEveryFirmware()
    {
        QList<ProgramChain> chains;
        for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
            tEcr &ecr = Driver(firmware->Name());
            QSet<QString> linked;
            for (int i = 1; i <= ecr.PrgCount(); ++i)
                if (const TClassRef *next = ecr.Prg(i)->LinkedPrgClass())
                    linked.insert(next->Name());
            for (int i = 1; i <= ecr.PrgCount(); ++i) {
                tEcrPrg *head = ecr.Prg(i);
                if (linked.contains(head->ClassName()) || !head->LinkedPrgClass()
                    || !(head->PrgCapSet() & EcrPrgSend))
                    continue;
                ProgramChain chain {firmware->Name(), {head->ClassName()}};
                for (tEcrPrg *prg = head; prg->LinkedPrgClass();) {
                    prg = ecr.FindPrgByClassName(prg->LinkedPrgClass()->Name());
                    if (!prg || chain.members.contains(prg->ClassName()))
                        break;
                    chain.members.append(prg->ClassName());
                }
                if (chain.members.size() > 1)
                    chains.append(chain);
                // A shop's System Options hold their register's number: a
                // new table's Reg Num 0 is taken by no window and no send.
                if (head->PrgName() == QLatin1String("System Options")
                    && Rows(*head).value(0).value(QStringLiteral("Reg Num")).toInt() == 0)
                    EditRow(*head, 0, {{QStringLiteral("Reg Num"), 1}});
            }
        }
        return chains;
    }

    QString WorkFile(const QString &name = QStringLiteral("transfer.blocks")) const
    {
        return root.file(name);
    }

    // Receives the stored blocks into the program (and its chain).
    void Receive(tEcrPrg &prg, const QList<QByteArray> &blocks)
    {
        TWorkFile file(WorkFile());
        file.Create();
        file.WriteCount(int32_t(blocks.size()));
        for (const QByteArray &block : blocks)
            file.WriteBlock(block);
        file.Close();
        prg.ReadTransferFile(file);
    }

    // The blocks the program (and its chain) writes for sending.
    QList<QByteArray> Send(tEcrPrg &prg)
    {
        TWorkFile file(WorkFile());
        prg.WriteTransferFile(file, true);
        return BlocksOf(WorkFile());
    }

    static QList<QByteArray> BlocksOf(const QString &path)
    {
        QList<QByteArray> blocks;
        TWorkFile file(path);
        file.OpenRead();
        const int count = file.ReadCount();
        for (int i = 0; i < count; ++i) {
            QByteArray block;
            file.ReadBlock(block);
            blocks.append(block);
        }
        file.Close();
        return blocks;
    }

    // Every row of the program's table, field name -> natural value.
    static QList<QVariantMap> Rows(tEcrPrg &prg)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        QList<QVariantMap> rows;
        for (bool more = table->first(); more; more = table->next()) {
            QVariantMap row;
            for (int i = 0; i < table->fieldCount(); ++i)
                row.insert(table->field(i).name(), table->field(i).value());
            rows.append(row);
        }
        table->close();
        return rows;
    }

    // Replaces the table's rows.
    static void SetRows(tEcrPrg &prg, const QList<QVariantMap> &rows)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        table->database()->emptyTable(table->tableName());
        table->close();
        table->open();
        for (const QVariantMap &row : rows) {
            table->append();
            for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                table->fieldByName(it.key()).setValue(it.value());
            table->post();
        }
        table->close();
    }

    // Changes fields of the row at place `index` (from 0).
    static void EditRow(tEcrPrg &prg, int index, const QVariantMap &values)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        table->first();
        for (int i = 0; i < index; ++i)
            table->next();
        table->edit();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            table->fieldByName(it.key()).setValue(it.value());
        table->post();
        table->close();
    }

    TempRoot root;
    std::vector<std::unique_ptr<tEcr>> drivers;
    kwa::ui::TestAnswers answers;
};

