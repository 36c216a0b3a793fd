// The main function of the benchmarks that need nothing before their runs but
// a Qt application with the program's heap: windows go to the offscreen
// platform unless QT_QPA_PLATFORM names another.
#include "platform/base/heap.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    kwa::base::setUpHeapForManyWindows();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
