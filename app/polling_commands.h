#pragma once

// Registers the polling data model's start-up steps, commands and look-ups
// with the shell's command registry, and the poll browser's window. Called
// once at start-up, after the polling classes and windows are registered.
void RegisterPollingCommands();
