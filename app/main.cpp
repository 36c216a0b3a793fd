#include "registers/registers_startup.h"
#include "registers_ui/wait_windows.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KwaParlan"));
    RegisterRegisterClasses();
    RegisterWaitWindows();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KwaParlan"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
