#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

// The options of an export of an item table, or (SetForImport) of an import:
// overwrite, append or (imports only) append with update, and "Export
// changes only" ("Import partial PLU file"). No choice is made when the
// dialog opens.
//
// Execute() shows it modally; while a test hook is set, the hook gets the
// dialog instead and answers for the user.
class TdlgExport : public QDialog
{
    Q_OBJECT

public:
    explicit TdlgExport(QWidget *parent = nullptr);

    QRadioButton *rbOverwrite;
    QRadioButton *rbAppend;
    QRadioButton *rbAppendUpdate;
    QCheckBox *cbExportChanges;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    // The captions and the visible Append/Update of the import.
    void SetForImport();
    // QDialog::Accepted or Rejected.
    int Execute();

    using TestHook = std::function<int(TdlgExport &dialog)>;
    static void SetTestHook(TestHook hook);

    void cbExportChangesClick();
};
