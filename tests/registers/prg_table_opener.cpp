// A second program for the tests of one program table opened by several
// programs at once. The root comes through KWA_ROOT (its data alias names
// the data folder). Prints "ready", waits for a line on its standard input,
// then opens the test program's table as the program does and prints
// "opened <rows>", or "failed <message>" when the open fails.
#include "platform/ui/test_answers.h"
#include "tests/registers/register_test_support.h"

#include <QApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    int status = 0;
    // A message is answered at once (nobody is there) and printed.
    kwa::ui::TestAnswers answers;
    try {
        tTestPrg prg;
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        std::printf("opened %d\n", int(table->recordCount()));
        table->close();
    } catch (const std::exception &e) {
        std::printf("failed %s\n", e.what());
        status = 1;
    }
    for (const QString &message : answers.messages())
        std::printf("message %s\n", message.toUtf8().constData());
    std::fflush(stdout);
    FreeProgDatabase();
    return status;
}
