// The console program from its application object to its end: the single-instance check,
// the splash while the plug-ins are bound, then passes of login window and main window until
// the main window says to quit. Every path returns 0.
#pragma once

#include <cstdint>

// lockError: CSingleInstanceLock::Error of the lock taken before main.
int RunConsole(int argc, char** argv, uint32_t lockError);

// The pages and windows of the other areas are put in place (their factories and hooks)
// before the first main window is made.
void InstallConsolePages();
