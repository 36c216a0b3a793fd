/*
 * Holds the program's single window layer, which starts out null; setting another frees the
 * previous one, so a reference from EcrWindows must not be kept across SetEcrWindows.
 */
#include "registers/ecr_windows.h"

namespace {

std::unique_ptr<TEcrWindows> &Windows()
{
    static std::unique_ptr<TEcrWindows> windows;
    return windows;
}

} // namespace

TEcrWindows::~TEcrWindows() = default;

void SetEcrWindows(std::unique_ptr<TEcrWindows> windows)
{
    Windows() = std::move(windows);
}

bool EcrWindowsSet()
{
    return Windows() != nullptr;
}

TEcrWindows &EcrWindows(const QString &what)
{
    if (!Windows())
        throw ENoWindowLayer(
            QStringLiteral("The %1 cannot be shown: this program has no register windows.").arg(what));
    return *Windows();
}
