/*
 * Sets up the heap before RunProgram starts, then returns its result.
 */
#include "app/program_start.h"
#include "platform/base/heap.h"

int main(int argc, char **argv)
{
    kwa::base::setUpHeapForManyWindows();
    return RunProgram(argc, argv);
}
