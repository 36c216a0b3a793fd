#include "registers/registers_startup.h"
#include "reportdata/reportdata_startup.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KwaParlan"));
    RegisterRegisterClasses();
    RegisterReportDataClasses();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KwaParlan"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
