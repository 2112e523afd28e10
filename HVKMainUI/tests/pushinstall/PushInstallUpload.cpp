/*
 * Drives the settings window through one upload, queueing the file dialog's answer before the
 * click that needs it.
 */
#include "PushInstallUpload.h"

#include <algorithm>

#include "PushInstallSettings.h"
#include "facelib/QFButtons.h"
#include "hvktest/GuiTest.h"

namespace pushinstalltest {

bool UploadThroughSettings(CPushInstallSettings& settings, const QString& package, int* highest, int ms)
{
    hvktest::QueueFileDialogAnswer(package);
    hvktest::UserClick(settings.UploadButton());
    return hvktest::ProcessUntil(
        [&] {
            // The figure is only ever raised, so the caller has to set *highest before the call.
            if (highest) {
                *highest = std::max(*highest, settings.Record().Process);
            }
            return settings.Record().State == SETUP_STATE_SUCCEEDED || settings.Record().State == SETUP_STATE_FAILED;
        },
        ms);
}

}  // namespace pushinstalltest
