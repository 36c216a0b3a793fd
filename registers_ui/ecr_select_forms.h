#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class tEcr;

// The model chooser: one level of the driver model tree. The caller gives the
// caption and adds one complete driver per class of the level (AddModel); the
// sorted list box `lbMfgGet` shows their names. A click on an entry runs that
// driver's GetModel with the caller's variable (a level further down opens its
// own chooser, a leaf stores itself) and closes the window with OK; Enter does
// the same for the selected entry. Closing it in any other way (Escape, the
// close box) sets the variable to null.
//
// The window owns the listed drivers and frees them when it is destroyed,
// except the one the variable refers to then: that one becomes the caller's.
// When shown, the list shrinks to its items when they take less than its
// height, and the last item is selected.
class TfmEcrGet : public QDialog
{
    Q_OBJECT

public:
    TfmEcrGet(tEcr *&chosen, const QString &caption, QWidget *parent = nullptr);
    ~TfmEcrGet() override;

    // Lists the driver under the name (sorted, ignoring case).
    void AddModel(std::unique_ptr<tEcr> ecr, const QString &name);
    QListWidget *List() const { return m_list; }

    // A failure raised by an entry's GetModel ends the window (no choice) and
    // is kept here, since it may not cross the event loop; the caller raises
    // it again after exec() returns.
    void RethrowFailure();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void itemClicked(QListWidgetItem *item);

    tEcr *&m_chosen;
    QListWidget *m_list;
    std::vector<std::unique_ptr<tEcr>> m_models;
    std::exception_ptr m_failure;
};

// The program chooser ("Program Selector", label "Select a program or
// cancel"): a sorted list box `lbPrgs` of program names, the buttons
// `btnAccept` ("Accept") and `btnCancel` ("Cancel").
//  - Single choice: "Accept" hidden; a click on a name, or Enter on the
//    current one, closes with OK and that name as the choice.
//  - Multiple choice: "Accept" shown; clicks only select; "Accept" (or Enter
//    in the list) closes with OK and the selected names (in list order), and
//    does nothing while the list is empty.
// "Cancel" and any other close give no choice.
class TfmEcrPrgSlct : public QDialog
{
    Q_OBJECT

public:
    explicit TfmEcrPrgSlct(bool multiple, QWidget *parent = nullptr);
    ~TfmEcrPrgSlct() override;

    // Fills the list, sorted ignoring case.
    void SetNames(const QStringList &names);
    bool Multiple() const { return m_multiple; }
    // The names chosen by the last OK (one in single choice).
    const QStringList &Chosen() const { return m_chosen; }

private:
    void itemClicked(QListWidgetItem *item);
    void accepted();

    bool m_multiple;
    QLabel *m_label;
    QListWidget *m_list;
    QPushButton *m_btnAccept;
    QPushButton *m_btnCancel;
    QStringList m_chosen;
};

// The report chooser ("Report Selection", label "Select a report  or
// cancel"): a sorted list box `lbRpts` and the button `btnCancel` ("Cancel").
// A click on a name, or Enter on the current one, closes with OK and that
// name as the choice.
class TfmEcrRptSlct : public QDialog
{
    Q_OBJECT

public:
    explicit TfmEcrRptSlct(QWidget *parent = nullptr);
    ~TfmEcrRptSlct() override;

    void SetNames(const QStringList &names);
    // The name chosen by OK; empty otherwise.
    const QString &Chosen() const { return m_chosen; }

private:
    void itemClicked(QListWidgetItem *item);

    QListWidget *m_list;
    QPushButton *m_btnCancel;
    QString m_chosen;
};

// Inserts the text into the list box at its place in case-insensitive order
// (after equal texts); answers its row.
int AddSortedItem(QListWidget *list, const QString &text);
