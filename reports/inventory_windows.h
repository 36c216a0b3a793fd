#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TdmInvtUpdate;

namespace kwa::db {
class TableModel;
}

// The inventory file's name from "Qd4InvtUpdate"/"File Name"; while it is
// "NO FILE ON RECORD" the "Change File Name" dialog is shown first and the
// value read again.
QString GetInventoryFileName(QWidget *parent = nullptr);
// Shows "Change File Name" modally; true when a name was stored.
bool ChangeInventoryFileName(QWidget *parent = nullptr);

// "Change File Name": the name of the inventory file. "Browse" picks a file
// (*.DTA); "OK" stores a name of at most 79 characters under "File Name";
// an empty one gets the warning "Please enter a File Name".
class TfrmChangeFile : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmChangeFile(QWidget *parent = nullptr);

    void btnBrowseClick();
    void btnOKClick();

    QLineEdit *edtFileName;
    QPushButton *btnBrowse;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};

// "Opening Tables": the wait window while the inventory tables open.
class TfrmOpenTable : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmOpenTable(QWidget *parent = nullptr);
};

// "Select Poll": the qualifying polls not yet handed over. "OK" writes the
// current one into the inventory file (the picker stays open); "Update All"
// writes them one after the other, each at most once, and stops at the
// first that cannot be written; "Cancel" closes. The inventory tables are
// open while the picker lives.
class TfrmSelectPoll : public QDialog
{
    Q_OBJECT

public:
    TfrmSelectPoll(const QString &fileName, QWidget *parent = nullptr);
    ~TfrmSelectPoll() override;

    void btnOKClick();
    void btnUpdateAllClick();

    TdmInvtUpdate *Module() const { return m_module; }

    QLabel *lblToFile;
    QLabel *lblFileName;
    QTableView *grdPolls;
    QPushButton *btnOK;
    QPushButton *btnUpdateAll;
    QPushButton *btnCancel;

private:
    // Writes one poll; false (after its message) when it could not.
    bool ExportOne(int pollId);
    int CurrentPollId() const;

    QString m_fileName;
    TdmInvtUpdate *m_module;
    kwa::db::TableModel *m_model = nullptr;
};

// "Parlan Interface To Ostrum Inventory": the inventory file ("Output
// File", read-only), "Change File" and "Select Poll". Opened without
// waiting; closes at once when no file is on record and the user cancels
// the file name.
class TfrmInvtUpdt : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmInvtUpdt(QWidget *parent = nullptr);

    void btnChangeFileClick();
    void btnSelectPollClick();
    // True when the window closes at once (no file on record).
    bool ClosesAtOnce() const { return m_closeAtOnce; }

    QLineEdit *edtOutputFile;
    QPushButton *btnChangeFile;
    QPushButton *btnSelectPoll;
    QPushButton *btnClose;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_closeAtOnce = false;
};
