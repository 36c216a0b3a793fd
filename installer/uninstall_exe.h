#pragma once

#include "installer/install_file.h"

#include <QStringList>

// The uninstall program as an install file, and the entry of the installed
// product in the list of installed software (the uninstall key: its display
// name and the command that removes it). The other install objects fill the
// key's lists ("Files", "ActiveX", "Aliases", "BDE"); Uninstall reads them back.
namespace kwa::installer {

class TUninstallEXE : public TCustomInstallFile
{
public:
    explicit TUninstallEXE(QObject *owner = nullptr);
    QString ClassName() const override { return QStringLiteral("TUninstallEXE"); }
    // Writes "DisplayName" and "UninstallString" (the program and the product
    // name, each quoted) instead of a file-list entry.
    void WriteUninstallInfo(const QString &key) override;
};

// What an uninstall did.
struct TUninstallResult
{
    QStringList Removed; // files deleted
    QStringList Kept; // listed files that could not be deleted
    QStringList Aliases; // aliases removed from the engine configuration
};

// Removes the product named: the files its uninstall key lists (only those),
// the folders they leave empty, its aliases and its shared-library counts,
// then the key. Raises IEUninstallEXE when the product has no uninstall entry.
TUninstallResult Uninstall(const QString &productName);

// The quoted uninstall command of a program and a product.
QString UninstallCommand(const QString &program, const QString &productName);

} // namespace kwa::installer
