#pragma once

// Fills the window hooks of the polling model (polling/polling_hooks.h) with
// this library's windows: the progress and wait windows, "Machine List",
// "Machine Maintenance", "Script List", "Script Maintenance", "Select Action"
// and the history windows, with the register windows they open
// (RegisterRegisterWindows). The program calls it once at start-up, after
// RegisterPollingClasses.
void RegisterPollingWindows();
