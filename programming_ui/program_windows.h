#pragma once

// Registers the windows and print layouts of the program tables: the grid
// window, the item grid, the record windows and the layouts. The program
// calls it once at start-up; further calls do nothing.
void RegisterProgramWindows();
