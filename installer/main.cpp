// KwaInstall: installs KwaParlan from the archives beside it ("files.1"), or
// with "-b" builds those archives into the folder that BUILD.INF names.
#include "installer/parlan_install.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    kwa::installer::SetUpKwaInstall();
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    using namespace kwa::installer;
    TfrmParlanInstall form(TParlanSources::beside(QApplication::applicationDirPath()));
    bool failed = false;
    const bool building = std::any_of(arguments.begin(), arguments.end(),
        [](const QString &a) { return a.size() >= 2 && a.startsWith(u'-') && a.at(1).toLower() == u'b'; });
    if (building) {
        // Built unattended: errors go to the standard error.
        form.Install1->ShowError = [&failed](const QString &text) {
            failed = true;
            std::fprintf(stderr, "KwaInstall: %s\n", qPrintable(text));
        };
    }
    try {
        const TRunMode mode = form.Install1->Loaded(arguments);
        if (mode != TRunMode::Install)
            return failed ? 1 : 0;
    } catch (const Exception &e) {
        form.Install1->ShowError(e.message());
        return 1;
    }
    form.show();
    return app.exec();
}
