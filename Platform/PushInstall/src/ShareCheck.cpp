/*
 * Tests whether a backup destination can be opened and reports the outcome as a result code.
 * CheckSharePath tries the path as a share first and hands it to CheckSmb, which builds an SMB
 * context for that one call, opens the folder and closes it again; a path with a single leading
 * slash goes to CheckLocal. Both branches turn errno into a failure kind through KindOfErrno. SMB
 * checks share one mutex and so run one after another.
 */
#include "ShareCheck.h"

#include <fcntl.h>
#include <libsmbclient.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "IPushInstall.h"
#include "KstString.h"
#include "SharePath.h"
#include "WriteLog.h"
#include "hvkos/HostNames.h"

namespace hvkauth {

namespace {

constexpr int kSmbTimeoutMs = 15000;

struct SmbCredentials {
    std::string domain;
    std::string user;
    // Points at the caller's string, which must outlive the context that carries this struct.
    const std::string* password;
};

// Text longer than size - 1 bytes is cut to leave room for the terminator: with size 4, "admin"
// becomes "adm".
void CopyBounded(char* out, int size, const std::string& text)
{
    if (out == nullptr || size <= 0) {
        return;
    }
    const size_t count = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
}

// libsmbclient calls this back when it needs a login; the values come from the SmbCredentials that
// CheckSmb attached to the context. With no domain in the account, the workgroup buffer keeps what
// it already holds.
void Authenticate(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroupSize,
                  char* user, int userSize, char* password, int passwordSize)
{
    const auto* credentials = static_cast<const SmbCredentials*>(smbc_getOptionUserData(context));
    if (credentials == nullptr) {
        return;
    }
    if (!credentials->domain.empty()) {
        CopyBounded(workgroup, workgroupSize, credentials->domain);
    }
    CopyBounded(user, userSize, credentials->user);
    CopyBounded(password, passwordSize, *credentials->password);
}

RESULT64 KindOfErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return HVK_RAISE(KIND_SHARE_ACCESS_DENIED);
    case ENOENT:
    case ENODEV:
    case ENOTDIR:
    case ENXIO:
        return HVK_RAISE(KIND_SHARE_NOT_FOUND);
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNRESET:
        return HVK_RAISE(KIND_SHARE_UNREACHABLE);
    default:
        return HVK_RAISE(KIND_FAILED);
    }
}

// libsmbclient keeps process-wide state while contexts are made and freed.
std::mutex& SmbMutex()
{
    static std::mutex mutex;
    return mutex;
}

RESULT64 CheckSmb(const SharePath& target, const std::string& account, const std::string& password,
                  uint16_t port)
{
    SharePath resolved = target;
    std::string address;
    // If the name does not resolve here, the host stays as typed and goes into the URL that way.
    if (hvkos::ResolveComputerName(target.host, address)) {
        resolved.host = address;
    }
    const std::string url = BuildSmbUrl(resolved);
    SmbCredentials credentials;
    SplitAccount(account, credentials.domain, credentials.user);
    credentials.password = &password;

    // Held until return, so a server that is slow to answer also delays the other SMB checks.
    std::lock_guard<std::mutex> lock(SmbMutex());
    SMBCCTX* context = smbc_new_context();
    if (context == nullptr) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
    smbc_setDebug(context, 0);
    smbc_setTimeout(context, kSmbTimeoutMs);
    smbc_setPort(context, port);
    smbc_setOptionUseKerberos(context, 0);
    smbc_setOptionFallbackAfterKerberos(context, 1);
    // Without this a refused account could still open the share anonymously, and the check would
    // say nothing about the account.
    smbc_setOptionNoAutoAnonymousLogin(context, 1);
    smbc_setOptionUseCCache(context, 0);
    smbc_setOptionUserData(context, &credentials);
    smbc_setFunctionAuthDataWithContext(context, &Authenticate);
    if (smbc_init_context(context) == nullptr) {
        // Saved first, because freeing the context or logging may change errno.
        const int error = errno;
        smbc_free_context(context, 1);
        WriteLog(u"PushInstall: the SMB client cannot start, errno %d", error);
        return HVK_RAISE(KIND_FAILED);
    }
    RESULT64 result = 0;
    // Cleared so that a failed open that sets no errno ends as KIND_FAILED, not as the kind of
    // some earlier error.
    errno = 0;
    SMBCFILE* dir = smbc_getFunctionOpendir(context)(context, url.c_str());
    if (dir == nullptr) {
        const int error = errno;
        const std::u16string wideUrl = Utf8ToUtf16(url);
        WriteLog(u"PushInstall: %s does not open, errno %d", wideUrl.c_str(), error);
        result = KindOfErrno(error);
    } else {
        smbc_getFunctionClosedir(context)(context, dir);
    }
    // The credentials live on this stack frame; once detached, Authenticate finds null and
    // returns.
    smbc_setOptionUserData(context, nullptr);
    smbc_free_context(context, 1);
    return result;
}

RESULT64 CheckLocal(const std::string& path)
{
    // Opens with the rights of this process. O_DIRECTORY makes a plain file fail with ENOTDIR,
    // which becomes KIND_SHARE_NOT_FOUND.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const std::u16string wide = Utf8ToUtf16(path);
        WriteLog(u"PushInstall: %s does not open, errno %d", wide.c_str(), error);
        return KindOfErrno(error);
    }
    close(fd);
    return 0;
}

}  // namespace

RESULT64 CheckSharePath(const std::u16string& path, const std::string& account,
                        const std::string& password, uint16_t smbPort)
{
    // The open calls take C strings, which would end at an embedded null and test a shorter path
    // than the one given.
    if (path.find(u'\0') != std::u16string::npos) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    SharePath share;
    if (ParseSharePath(path, share)) {
        return CheckSmb(share, account, password, smbPort);
    }
    // "//host" without a share fails ParseSharePath; the second-character test keeps it from being
    // opened as the local folder /host.
    if (!path.empty() && path[0] == u'/' && (path.size() < 2 || path[1] != u'/')) {
        return CheckLocal(Utf16ToUtf8(path));
    }
    return HVK_RAISE(KIND_BAD_ARGUMENT);
}

}  // namespace hvkauth
