#pragma once

#include "registers/form_factories.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

// Dialogs of the toolkit as the register layer's modal windows
// (registers/form_factories.h): the option and maintenance windows are dialogs,
// and the register layer sees them only as TModalWindow.

// A dialog as a TModalWindow. The handle owns the dialog and frees it with
// itself (unless something else freed it first).
class TDialogWindow : public TModalWindow
{
public:
    explicit TDialogWindow(std::unique_ptr<QDialog> dialog);
    ~TDialogWindow() override;

    // Null once the dialog is gone.
    QDialog *Dialog() const { return m_dialog.data(); }

    void SetCaption(const QString &caption) override;
    // False, too, when the dialog was freed while it was up.
    bool Exec() override;

private:
    QPointer<QDialog> m_dialog;
};

// Null for a null dialog.
std::unique_ptr<TModalWindow> WrapDialog(std::unique_ptr<QDialog> dialog);
// The dialog behind a window made by WrapDialog, else null.
QDialog *DialogOf(const TModalWindow *window);

// Registers dialog creators as option and maintenance windows
// (RegisterOptionsForm, RegisterMaintForm); a creator that makes no dialog
// makes no window.
using TOptionsDialogCreator = std::function<std::unique_ptr<QDialog>(tEcrFnct &owner)>;
void RegisterOptionsDialog(const QString &className, TOptionsDialogCreator creator);

using TMaintDialogCreator
    = std::function<std::unique_ptr<QDialog>(tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source)>;
void RegisterMaintDialog(const QString &className, TMaintDialogCreator creator);
