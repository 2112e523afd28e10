// OvDownload.so: fetches a file and puts it in place only when it arrived whole, so a
// failed download never costs the caller the copy it already had.
#include "DownloadHandles.h"
#include "WebFetch.h"
#include "interfaces/IOvDownload.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#define HVK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The downloads are a settings file and a picture.
constexpr qint64 kDownloadMaxBytes = 64ll * 1024 * 1024;

enum : int32_t {
    kOk = 0,
    kBadArgument = 1,
    kBadHandle = 2,
    kFetchFailed = 3,
    kWriteFailed = 4,
};

}  // namespace

HVK_EXPORT int32_t ovd_init(uint32_t* handle) {
    if (handle == nullptr) {
        return kBadArgument;
    }
    *handle = OpenDownloadHandle();
    return kOk;
}

HVK_EXPORT int32_t ovd_download(uint32_t handle, const char16_t* source, const char16_t* target,
                                int32_t, int32_t, int32_t) {
    if (source == nullptr || target == nullptr || target[0] == 0) {
        return kBadArgument;
    }
    if (!IsDownloadHandleOpen(handle)) {
        return kBadHandle;
    }
    const QString targetPath = QDir::fromNativeSeparators(QString::fromUtf16(target));
    if (!QFileInfo(targetPath).isAbsolute()) {
        return kBadArgument;
    }
    QByteArray bytes;
    if (hvkweb::Fetch(QString::fromUtf16(source), kOvDownloadDefaultTimeoutMs,
                      kDownloadMaxBytes, &bytes) != hvkweb::FetchResult::Ok) {
        return kFetchFailed;
    }
    // QSaveFile writes beside the target and renames over it at commit; a failed write
    // leaves the target untouched.
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        file.cancelWriting();
        return kWriteFailed;
    }
    return kOk;
}

HVK_EXPORT int32_t ovd_uninit(uint32_t handle) {
    return CloseDownloadHandle(handle) ? kOk : kBadHandle;
}
