#pragma once

// Registers the streamable classes of the polling model (tMachine, the action
// classes, tScrpt, tHistoryEvent), the compare function "CompareActns", and
// the owner identity hook through which a machine's driver names the machine
// for the poll index. Also registers the register layer's classes. Runs once;
// later calls do nothing.
void RegisterPollingClasses();

// Closes the machine, script, pending and history files, frees the queue,
// and releases the object database (end of the run).
void ClosePollingFiles();
