#pragma once

// Registers every class of the register layer that the program finds by name:
// the driver, program and report classes (stored records name them) and the
// link module of the Kwa line. The register layer's windows are registered by
// its window layer (registers_ui/register_windows.h). The program calls it once
// at start-up; further calls do nothing.
void RegisterRegisterClasses();
