/*
 * Builds the product's paths below one data root, makes missing folders and checks that only the
 * user or root controls them. MakeFolders and the checks return a sentence naming the first
 * problem, or an empty text when there is none. ProductDataFolder and LogFolder reduce that to a
 * path or an empty string, while DataFolderProblem passes the sentence on. Nothing is remembered:
 * each call reads the environment and checks again.
 */
#include "hvkos/DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hvkos {

namespace {

const char kVendorFolder[] = "Orvane";
const char kProductFolder[] = "Orvane/HVK";
const char kLogFolder[] = "Logs";

// How deep DataFolderProblem looks below the product folder; the product makes two levels.
const int kCheckDepth = 8;

std::string BelowRoot(const char* name)
{
    const std::string root = CommonDataRoot();
    // A root of "/" is dropped first, so the result is "/Orvane" and not "//Orvane".
    return (root == "/" ? std::string() : root) + "/" + name;
}

// Compares text only. The character after the base must be a slash or the end, so
// "/var/lib/OrvaneX" is not below "/var/lib/Orvane".
bool AtOrBelow(const std::string& path, const std::string& base)
{
    return path.compare(0, base.size(), base) == 0 &&
           (path.size() == base.size() || path[base.size()] == '/');
}

std::string Octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why a folder of the product's tree may not be used; empty when it may.
std::string OwnerProblem(const std::string& path, const struct stat& st);

// The caller must fill st without following links, or the first test could never see one.
std::string FolderProblem(const std::string& path, const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) {
        return path + " is a symbolic link";
    }
    if (!S_ISDIR(st.st_mode)) {
        return path + " is not a folder";
    }
    return OwnerProblem(path, st);
}

// Another user's, or writable by group or others.
std::string OwnerProblem(const std::string& path, const struct stat& st)
{
    // Root's folders are accepted besides the effective user's own.
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    // Mode 0755 passes; 0775 is refused for its group write bit.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return path + " is writable by group or others (mode " + Octal(st.st_mode) + ")";
    }
    return std::string();
}

std::string FolderProblem(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return path + " cannot be examined: " + std::strerror(errno);
    }
    return FolderProblem(path, st);
}

// Every folder and link below a checked folder, to the given depth.
std::string TreeProblem(const std::string& folder, int depth)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // One removed meanwhile (by another process of the same user) is no danger.
        return errno == ENOENT ? std::string() : folder + " cannot be read: " + std::strerror(errno);
    }
    std::string problem;
    while (problem.empty()) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        // Looked up relative to the open folder and without following links, so a link is reported
        // and not its target.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        if (S_ISLNK(st.st_mode)) {
            // Files below are opened without following links: a link would only fail later.
            problem = path + " is a symbolic link";
        } else if (S_ISDIR(st.st_mode)) {
            // Plain files are not judged here; only links and folders can cause a problem.
            problem = FolderProblem(path, st);
            // At depth 0 the entries are still checked but no longer entered. One folder stays
            // open per level, so a start at 8 holds at most nine open.
            if (problem.empty() && depth > 0) {
                problem = TreeProblem(path, depth - 1);
            }
        }
    }
    closedir(dir);
    return problem;
}

// Makes every missing folder of the path (0700); the folders at or below the vendor folder
// are then checked. Empty when the path may be used.
std::string MakeFolders(const std::string& path)
{
    if (path.empty()) {
        return "no folder";
    }
    const std::string vendor = BelowRoot(kVendorFolder);
    size_t pos = 0;
    while (pos <= path.size()) {
        // Each round takes a longer prefix: "/var/lib/Orvane" gives an empty one, which is
        // skipped, then "/var", "/var/lib" and the whole path.
        size_t next = path.find('/', pos);
        if (next == std::string::npos) {
            next = path.size();
        }
        const std::string partial = path.substr(0, next);
        if (!partial.empty() && partial != "/") {
            // Making the folder without asking first leaves no gap in which another process could
            // make it; an existing one is the normal case.
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return partial + " cannot be made: " + std::strerror(errno);
            }
            // Folders above the vendor folder, such as "/var", belong to the system and may have
            // other owners and modes. Those from the vendor folder down are checked one by one,
            // before anything is made inside them.
            if (AtOrBelow(partial, vendor)) {
                const std::string problem = FolderProblem(partial);
                if (!problem.empty()) {
                    return problem;
                }
            }
        }
        pos = next + 1;
    }
    // EEXIST is also reported for a plain file, so the end of the path is checked once more. Links
    // are followed here, which lets a path outside the vendor folder end in a link to a folder.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return path + " is not a folder";
    }
    return std::string();
}

}  // namespace

std::string CommonDataRoot()
{
    // An empty variable counts as unset. Trailing slashes go, so "/data//" becomes "/data", but a
    // lone "/" stays.
    const char* root = std::getenv("HVK_COMMON_APPDATA");
    std::string path = (root && *root) ? root : "/var/lib";
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

bool CreatePrivateFolder(const std::string& path) { return MakeFolders(path).empty(); }

std::string ProductDataFolder()
{
    const std::string path = BelowRoot(kProductFolder);
    return CreatePrivateFolder(path) ? path : std::string();
}

std::string LogFolder()
{
    const std::string product = ProductDataFolder();
    if (product.empty()) {
        return std::string();
    }
    const std::string path = product + "/" + kLogFolder;
    return CreatePrivateFolder(path) ? path : std::string();
}

bool IsInProductFolder(const std::string& path)
{
    return AtOrBelow(path, BelowRoot(kProductFolder));
}

// Only names the folder and does not make it. Relative values are ignored, since they would depend
// on the working directory; HOME=/home/user gives "/home/user/.config/Orvane/HVK", and without
// either variable the result is empty.
std::string UserConfigFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        return std::string(xdg) + "/" + kProductFolder;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') {
        return std::string(home) + "/.config/" + kProductFolder;
    }
    return std::string();
}

std::string DataFolderProblem()
{
    const std::string product = BelowRoot(kProductFolder);
    // This also makes the product folder when it is missing, so asking for problems can change the
    // disk.
    std::string problem = MakeFolders(product);
    if (problem.empty()) {
        problem = TreeProblem(product, kCheckDepth);
    }
    return problem.empty() ? problem : "the data folder cannot be used: " + problem;
}

}  // namespace hvkos

namespace hvkos {

// The folder itself must exist, but a file that does not exist yet is no problem. Existing ones
// must be plain files that pass the same owner and mode rules as folders; the first problem ends
// the loop.
std::string PrivateFilesProblem(const std::string& folder, const std::vector<std::string>& files)
{
    std::string problem = FolderProblem(folder);
    for (const std::string& name : files) {
        if (!problem.empty()) {
            break;
        }
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                problem = path + " cannot be examined: " + std::strerror(errno);
            }
        } else if (S_ISLNK(st.st_mode)) {
            problem = path + " is a symbolic link";
        } else if (!S_ISREG(st.st_mode)) {
            problem = path + " is not a plain file";
        } else {
            problem = OwnerProblem(path, st);
        }
    }
    return problem;
}

}  // namespace hvkos
