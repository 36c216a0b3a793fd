#pragma once

// Registers the windows of the register layer: the wait and progress windows
// (RegisterWaitWindows), the model, program and report choosers and the
// program-ID editor that the drivers open (registers/ecr_windows.h), and the
// maintenance windows of the memory allocation table (RegisterMemAllocForms).
// The program calls it once at start-up, beside RegisterRegisterClasses;
// further calls do nothing.
void RegisterRegisterWindows();
