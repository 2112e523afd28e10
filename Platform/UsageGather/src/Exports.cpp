// The module's one export.
#include "TrackDeploy.h"

extern "C" __attribute__((visibility("default"))) void* GetUIImp()
{
    try {
        // One object per report, so that operations on several threads never mix.
        return static_cast<ITrackDeploy*>(new CTrackDeploy);
    } catch (...) {
        return nullptr;
    }
}
