#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QStringList>

#include <memory>

class QPushButton;
class QShowEvent;
class QWidget;
class tEcrFnct;

// A group of radio buttons with an item index (-1: none chosen).
class TRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
};

// The base of the report option windows (caption "Report Options"): the
// main panel pnlMain and, at the bottom, pnlFunctions with btnAccept,
// btnCancel and btnHelp (no action). The owner is the report (or program)
// object whose options it edits.
//
// Make a window with Create<T>(owner), which calls LoadOptions once the
// window is whole. Accept: modal result OK, then SaveOptions; Cancel leaves
// the options unchanged.
class TfmEcrRptOpt : public QDialog
{
    Q_OBJECT

public:
    template<class T> static std::unique_ptr<T> Create(tEcrFnct &owner)
    {
        auto form = std::make_unique<T>(owner);
        form->LoadOptions();
        return form;
    }

    explicit TfmEcrRptOpt(tEcrFnct &owner, QWidget *parent = nullptr);
    ~TfmEcrRptOpt() override;

    tEcrFnct &Owner() const { return m_owner; }

    virtual void btnAcceptClick();
    virtual void SaveOptions();
    virtual void LoadOptions();

    QWidget *pnlMain;
    QWidget *pnlFunctions;
    QPushButton *btnAccept;
    QPushButton *btnCancel;
    QPushButton *btnHelp;

protected:
    // Shown whole (a descendant adds its controls after this constructor):
    // every field and button gets its Alt key, the focus drawn.
    void showEvent(QShowEvent *event) override;

private:
    tEcrFnct &m_owner;
};
