// A package uploaded through the remote installation's settings window, as its user does it:
// the Upload button, the file dialog's answer, the progress until the upload ends.
#pragma once

#include <QString>

class CPushInstallSettings;

namespace pushinstalltest {

// Clicks Upload with package as the file dialog's answer and waits up to ms for the end;
// the highest progress seen goes to *highest. True once the upload ended (the window's record
// tells how), false when it did not end in time.
bool UploadThroughSettings(CPushInstallSettings& settings, const QString& package, int* highest, int ms = 120000);

}  // namespace pushinstalltest
