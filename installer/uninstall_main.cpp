// kwa-uninstall <product name>: removes what KwaInstall installed for that
// product (installed as "uninstall.exe" beside the installed program).
#include "installer/uninstall_exe.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/message_dialogs.h"

#include <QApplication>

// Exit codes are 0 after an uninstall and also when the user declines, 1 when Uninstall raises an
// Exception, and 2 when no product is named.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kwa::ui::installMessageBoxes();
    QApplication::setApplicationName(QStringLiteral("Uninstall"));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    // Joining the arguments lets a name of several words work without quotes: My Product arrives
    // as two arguments and becomes one name again.
    const QString product = arguments.join(u' ').trimmed();
    using namespace kwa::ui;
    if (product.isEmpty()) {
        messageDlg(QStringLiteral("Name the product to remove on the command line."), DialogType::Error,
            DialogButton::Ok);
        return 2;
    }
    if (messageDlg(QStringLiteral("Remove %1 and all of its parts from this computer?").arg(product),
            DialogType::Confirmation, DialogButton::Yes | DialogButton::No)
        != ModalResult::Yes)
        return 0;
    try {
        const kwa::installer::TUninstallResult result = kwa::installer::Uninstall(product);
        QString text = QStringLiteral("%1 was removed.").arg(product);
        // Kept mixes files that could not be deleted with shared ones that still have users.
        // Neither is treated as a failure, so the exit code stays 0.
        if (!result.Kept.isEmpty())
            text += QStringLiteral("\n\nThese files were kept (in use or shared):\n") + result.Kept.join(u'\n');
        messageDlg(text, DialogType::Information, DialogButton::Ok);
        return 0;
    } catch (const Exception &e) {
        messageDlg(e.message(), DialogType::Error, DialogButton::Ok);
        return 1;
    }
}
