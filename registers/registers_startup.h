#pragma once

// Registers every class of the register layer that the program finds by name:
// the driver, program and report classes (stored records name them), the link
// module of the Kwa line, and the windows of the memory allocation table. The
// program calls it once at start-up; further calls do nothing.
void RegisterRegisterClasses();
