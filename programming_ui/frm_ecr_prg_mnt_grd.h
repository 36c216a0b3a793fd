#pragma once

#include "platform/dataui/db_grid.h"
#include "platform/dataui/db_navigator.h"
#include "programming_ui/frm_ecr_prg_mnt.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

// The grid window over a whole program table, the maintenance window of most
// tables: the navigator, Copy, Print, Detail, Export and Import over the
// grid (DBGrid1, one column per field), the record count (lblCount), and a
// search by one of the table's indexes (rgpSearchBy, edtSearchValue,
// btnSearch) below it. Clicking a column title sorts by the first index that
// begins with that column. Detail opens the program's detail window (made on
// the first click, kept until the grid closes); Print previews the program's
// print layout, or prints the window's image when it has none. While the
// detail window is shown, a move of the grid (a row clicked, the navigator,
// Search, Copy, Insert, Delete, an import) first posts the record as the
// detail window shows it, or stops when a value is refused, and then the
// detail window shows the record the grid moved to.
//
// A descendant adds its controls to PnlCtrl (TopButtons()) or PnlBtm
// (BottomPanel()) and extends the virtual handlers.
class TFrmEcrPrgMntGrd : public TFrmEcrPrgMnt
{
    Q_OBJECT

public:
    TFrmEcrPrgMntGrd(QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source);
    ~TFrmEcrPrgMntGrd() override;

    QWidget *PnlCtrl = nullptr;
    kwa::dataui::DBNavigator *DBNavigator = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnDetail = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnImport = nullptr;
    QLabel *lblCount = nullptr;
    kwa::dataui::DBGrid *DBGrid1 = nullptr;
    QWidget *PnlBtm = nullptr;
    QGroupBox *rgpSearchBy = nullptr;
    QLineEdit *edtSearchValue = nullptr;
    QPushButton *btnSearch = nullptr;

    // The detail window class; none here (the Detail button asks the program).
    virtual QString DetailFrmClass() const { return QString(); }
    // The detail window, once made.
    TFrmEcrPrgMnt *DetailWindow() const { return m_detail.get(); }

    void FormActivate() override;
    virtual void DBGrid1TitleClick(int column);
    virtual void btnSearchClick();
    virtual void btnCopyClick();
    virtual void btnDetailClick();
    void btnPrintClick() override;
    virtual void btnExportClick();
    virtual void btnImportClick();
    virtual void tblToUseAfterPost();
    virtual void tblToUseAfterInsert();
    void DeleteClick();
    void InsertClick();
    // A shown record window writes what it shows (WriteShown) and runs its
    // checks, then the grid's own checks run: every post of the grid window
    // (navigator, rows, keys, Export, Import, Search, Copy, Insert, close)
    // stores the record as the record window shows it.
    bool CheckFields() override;

    // The search choices: the field list of each index ("A;B").
    QStringList SearchItems() const { return m_searchFields; }
    int SearchIndex() const;
    void SetSearchIndex(int index);
    // True for the programs whose export and import offer the item dialog.
    bool IsItemTable() const;
    void ShowCount();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The record window when it is shown.
    TFrmEcrPrgMntCtrlDtl *ShownDetail() const;
    // A shown record window shows the record the table now stands on.
    void DetailFollows();
    void bindTableEvents();
    bool Editing() const;

    QButtonGroup *m_searchGroup = nullptr;
    QStringList m_searchFields;
    std::unique_ptr<TFrmEcrPrgMnt> m_detail;
    QMetaObject::Connection m_insertConnection;
};
