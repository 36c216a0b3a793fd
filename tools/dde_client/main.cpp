// kwa-dde-client [--service NAME] [--topic NAME] [--timeout MS] MACRO
//
// Executes one macro on the DDE server of the running program (service
// "KwaParlan", topic "ddeQBServer" unless given) and waits for it to be
// carried out. MACRO "-" reads the macro from standard input. Fields of a
// macro are separated by TAB characters: command, machine id, answer file,
// number ("Poll": poll id, TAB, number).
//
// Exit status: 0 done, 1 refused or failed (the reason on standard error),
// 2 wrong usage.
#include "platform/dde/dde_channel.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: kwa-dde-client [--service NAME] [--topic NAME] [--timeout MS] MACRO\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString service = QStringLiteral("KwaParlan");
    QString topic = QStringLiteral("ddeQBServer");
    int timeout = 30000;
    QString macro;
    bool haveMacro = false;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QStringLiteral("--service") && !args.isEmpty()) {
            service = args.takeFirst();
        } else if (arg == QStringLiteral("--topic") && !args.isEmpty()) {
            topic = args.takeFirst();
        } else if (arg == QStringLiteral("--timeout") && !args.isEmpty()) {
            bool ok = false;
            timeout = args.takeFirst().toInt(&ok);
            if (!ok || timeout <= 0)
                return usage();
        } else if (!haveMacro) {
            haveMacro = true;
            if (arg == QStringLiteral("-")) {
                QFile in;
                if (!in.open(stdin, QIODevice::ReadOnly))
                    return usage();
                macro = QString::fromUtf8(in.readAll());
            } else {
                macro = arg;
            }
        } else {
            return usage();
        }
    }
    if (!haveMacro)
        return usage();

    const kwa::dde::Result result = kwa::dde::execute(service, topic, macro, timeout);
    if (!result.ok) {
        std::fprintf(stderr, "kwa-dde-client: %s\n", qPrintable(result.message));
        return 1;
    }
    return 0;
}
