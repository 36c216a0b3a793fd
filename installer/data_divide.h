#pragma once

#include "installer/wizard_pages.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <memory>

class QListWidget;
class QProgressBar;

#include "platform/db/definitions.h"

namespace kwa::db {
class Database;
}

// The divide of an older data folder. Earlier installations kept the data of
// every register brand in the one folder of the alias "Parlan Data"; the divide
// places it into one folder per brand ("Qd4_KWA_DATA", "Qd4_SHARP_DATA",
// "Qd4_SAMSUNG_DATA", "Qd4_TEC_DATA", and "Qd4_QB_DATA" for the accounting
// link), after making backups and raising the table level. The brand of a
// table or file is read from its name.
//
// A data folder holds its tables in the table layer's database file and other
// files beside it: tables are divided table by table, other files file by
// file. Nothing leaves the old folder before every copy of everything is made
// and checked; a failure before that removes what this divide made and leaves
// the old folder as it was. Every failure is told to the user.
namespace kwa::installer {

class TDataDivider
{
public:
    TDataDivider();
    ~TDataDivider();

    // The whole divide; never raises (failures are told, the install goes on).
    // True when a divide was done.
    bool Run();

    // The parts, in the order of the divide.
    void Backup(const QString &baseFolder, const QString &sourceFolder, int thresholdOrKind, int fileCount);
    void VersionUpgrade(const QString &folder);
    void CheckAllPolls();
    void MoveExportFiles();

    int Step = 0;
    // Every failure told, in order.
    QStringList Failures;
    QString DataFolder; // Windows form
    QString BaseFolder;
    QString Drive; // "C"
    bool DividedLayout = false;
    // Captions of the progress window shown, in order.
    QStringList ProgressCaptions;

private:
    struct Item
    {
        QString name; // a file name, or a table's name with ".DB"
        bool table = false;
    };
    struct Placed
    {
        QString folder; // Windows form
        QString name;
        bool table = false;
        bool existed = false;
    };

    QList<Item> scan(const QString &folder, int &qbCount);
    void divideFolder(const QString &source, const QList<Item> &items, bool exports);
    bool place(const QString &brand, const Item &item, const QString &source, bool exports);
    bool existsIn(const QString &folder, const Item &item);
    void copyItem(const QString &source, const Item &item, const QString &target);
    void rollBack();
    void removeUnusedBrands();
    void cleanUp(const QString &folder, const QSet<QString> &copied);
    std::shared_ptr<kwa::db::Database> database(const QString &folder);
    void tell(const QString &text);
    void progress(const QString &caption, int percent);
    void closeProgress();

    bool m_yesToAll = false;
    bool m_pollIndexMet = false;
    QList<Placed> m_placed;
    QMap<QString, std::shared_ptr<kwa::db::Database>> m_databases;
    // The backup folder made of each source folder (by its native path).
    QMap<QString, QString> m_backups;
    // The tables whose level was raised, with their definitions before.
    struct Checked
    {
        QString folder;
        QString table;
        kwa::db::TableDef before;
    };
    QList<Checked> m_checked;
    QWidget *m_progress = nullptr;
    QProgressBar *m_meter = nullptr;
};

// The divide as a page of the wizard: shown right after the before-install page.
class TDataDivide : public TKitPageForm
{
public:
    explicit TDataDivide(QWidget *owner = nullptr);
    // "Next >": the divide, then the next page.
    void BDE();
    QListWidget *lstHelp = nullptr;
    QListWidget *lstParams = nullptr;
    bool Divided() const { return m_divided; }

protected:
    void NextClicked() override { BDE(); }

private:
    bool m_divided = false;
};

// Registers the before-install and data-divide pages (once).
void RegisterParlanPages();

// The maker's support contact named in the messages.
inline const QString SupportContact = QStringLiteral("Vantill Systems support");

} // namespace kwa::installer
