// The per-test state of the GUI harness, shared by its main and its helpers.
#pragma once

#include "hvktest/GuiTest.h"

namespace hvktest::guistate {

// Puts the modal driver, the link recorder and the file dialogs in place.
void Install();
void Uninstall();
void BeginTest(const GuiTestFolders& folders);
// Fails the test for scripts left over; clears what the test recorded.
void EndTest();

}  // namespace hvktest::guistate
