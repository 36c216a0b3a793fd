/*
 * Adapts toolkit dialogs to TModalWindow, so that dialog creators can be registered as option and
 * maintenance forms. The registered lambda runs the creator when a form is asked for and passes
 * the dialog through WrapDialog.
 */
#include "registers_ui/dialog_windows.h"

TDialogWindow::TDialogWindow(std::unique_ptr<QDialog> dialog)
    : m_dialog(dialog.release())
{ }

TDialogWindow::~TDialogWindow()
{
    delete m_dialog.data();
}

void TDialogWindow::SetCaption(const QString &caption)
{
    if (m_dialog)
        m_dialog->setWindowTitle(caption);
}

bool TDialogWindow::Exec()
{
    if (!m_dialog)
        return false;
    const int result = m_dialog->exec();
    // exec() runs an event loop in which the dialog can be deleted, so the pointer is tested
    // again.
    return m_dialog && result == QDialog::Accepted;
}

std::unique_ptr<TModalWindow> WrapDialog(std::unique_ptr<QDialog> dialog)
{
    if (!dialog)
        return nullptr;
    return std::make_unique<TDialogWindow>(std::move(dialog));
}

QDialog *DialogOf(const TModalWindow *window)
{
    const auto *handle = dynamic_cast<const TDialogWindow *>(window);
    return handle ? handle->Dialog() : nullptr;
}

void RegisterOptionsDialog(const QString &className, TOptionsDialogCreator creator)
{
    // An empty creator goes on as nullptr; inside the lambda it would look callable and throw
    // std::bad_function_call when run.
    if (!creator) {
        RegisterOptionsForm(className, nullptr);
        return;
    }
    RegisterOptionsForm(className,
        [creator = std::move(creator)](tEcrFnct &owner) { return WrapDialog(creator(owner)); });
}

void RegisterMaintDialog(const QString &className, TMaintDialogCreator creator)
{
    if (!creator) {
        RegisterMaintForm(className, nullptr);
        return;
    }
    RegisterMaintForm(className,
        [creator = std::move(creator)](tEcrPrg &program, kwa::db::Table &table, tEcrPrgMaint &source) {
            return WrapDialog(creator(program, table, source));
        });
}
