#pragma once

// Gives the register layer's Kwa 3000 table classes their record layouts and
// tables (each class of this folder bears the name of the class it stands
// for), then registers the register layer's classes (RegisterRegisterClasses).
// The program calls it once at start-up, before anything else registers or
// reads a register class; further calls do nothing.
void RegisterProgrammingClasses();
