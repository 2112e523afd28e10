// Puts the remote-installation window behind the navigation's hooks (REMOTE INSTALLATION,
// the settings window's close at log-out, and the resume after start-up). The shell calls
// it once at start-up, before the main window is made.
#pragma once

void InstallPushInstallHooks();
