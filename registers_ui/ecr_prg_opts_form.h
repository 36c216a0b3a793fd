#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class tEcrPrg;

// The program-ID editor, caption "Edit Ecr - Program ID's": which tables of a
// driver two machines share. A grid `grdPrograms` with the heading row
// ("Program Name", "Program ID", "Last Sent", "Last Saved") and one row per
// program (at most MaxRows), and the buttons `btnSetDefault` ("&Set All
// Program ID's to Default") and `btnExit` ("E&xit").
//
// Only the "Program ID" cells can be edited (at most 20 characters typed).
// A saved edit becomes the program's ID at once; an ID with other characters
// than letters, digits, blanks, "-" and "_" is refused with a message and the
// cell goes back to the old ID. Closing the window writes every row's ID into
// its program.
//
// The programs stay the caller's and must outlive the window. One thread.
class TfmEcrPrgOpts : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 80;
    static constexpr int MaxIdLength = 255;
    static constexpr int MaxTypedIdLength = 20;

    TfmEcrPrgOpts(const QList<tEcrPrg *> &programs, const QString &defaultId, QWidget *parent = nullptr);
    ~TfmEcrPrgOpts() override;

    QTableWidget *Grid() const { return m_grid; }
    // The ID text of each row.
    const QStringList &Ids() const { return m_ids; }
    QString DefaultId() const { return m_defaultId; }

    // "Never" for 0 (an invalid or zero date-time), else the date-time as
    // "dddd, mmmm d, yyyy, hh:mm AM/PM" ("Monday, March 4, 2024, 02:05 PM").
    static QString StampText(const QDateTime &when);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillGrid();
    void itemChanged(QTableWidgetItem *item);
    void setAllToDefault();
    void writeIds();

    QList<tEcrPrg *> m_programs;
    QString m_defaultId;
    QStringList m_ids;
    QTableWidget *m_grid;
    QPushButton *m_btnSetDefault;
    QPushButton *m_btnExit;
    bool m_filling = false;
};

// What a driver's EditProgramIds does: shows the editor for its programs with
// the machine's program ID as the default, modally, and frees it.
void ExecuteProgramIdEditor(
    const QList<tEcrPrg *> &programs, const QString &defaultId, QWidget *parent = nullptr);
