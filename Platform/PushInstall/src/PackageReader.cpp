/*
 * Checks and unpacks tar packages through libarchive. UnpackPackage first runs CheckPackage over
 * the whole package, so a forbidden member found anywhere stops it before the first file is
 * written; it then opens the package again and tests each member once more as it writes. A failure
 * during that second pass leaves the members already written in the folder.
 */
#include "PackageReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

namespace hvkpush {

namespace {

// Readers and writers share the type archive but are released by different functions, hence two
// deleters. They free the handle on every early return.
struct ReaderClose {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterClose {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderClose>;
using Writer = std::unique_ptr<archive, WriterClose>;

constexpr size_t kBlockBytes = 64 * 1024;

Reader OpenPackage(const std::string& package, std::string& why)
{
    Reader reader(archive_read_new());
    if (!reader) {
        why = "no memory for the package reader";
        return nullptr;
    }
    // Every compression libarchive knows is accepted, but tar is the only format enabled.
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), package.c_str(), kBlockBytes) != ARCHIVE_OK) {
        // archive_error_string may return null, which std::string must not be built from.
        why = "the package cannot be read: " + std::string(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "");
        return nullptr;
    }
    return reader;
}

// A relative path whose components are neither empty nor "..".
bool AcceptablePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return false;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        // Whole components are compared: "a/../b" is refused at its second one, while "a..b" is an
        // ordinary name.
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// Why the member may not be unpacked; empty when it may.
std::string MemberProblem(archive_entry* entry)
{
    const char* name = archive_entry_pathname(entry);
    const std::string path = name ? name : "";
    if (path.empty()) {
        return "a member has no name";
    }
    if (path[0] == '/') {
        return "the member " + path + " has an absolute path";
    }
    if (!AcceptablePath(path)) {
        return "the member " + path + " leads out of the folder";
    }
    // A link could point outside the folder and a later member be written through it, so links are
    // refused whatever their target.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) {
        return "the member " + path + " is a link";
    }
    const mode_t type = archive_entry_filetype(entry);
    // This shuts out devices, pipes and sockets, which a tar can also carry.
    if (type != AE_IFREG && type != AE_IFDIR) {
        return "the member " + path + " is neither a file nor a folder";
    }
    return std::string();
}

}  // namespace

bool CheckPackage(const std::string& package, std::string& why)
{
    Reader reader = OpenPackage(package, why);
    if (!reader) {
        return false;
    }
    archive_entry* entry = nullptr;
    bool any = false;
    for (;;) {
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) {
            break;
        }
        // Warnings from libarchive count as damage too; only a clean header goes on.
        if (r != ARCHIVE_OK) {
            why = "the package is damaged: " +
                  std::string(archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "");
            return false;
        }
        // why doubles as the result of the test, so it is empty again after each accepted member
        // and when the check succeeds.
        why = MemberProblem(entry);
        if (!why.empty()) {
            return false;
        }
        any = true;
        archive_read_data_skip(reader.get());
    }
    // A package without members reaches its end at once and would otherwise pass as good.
    if (!any) {
        why = "the package is empty";
        return false;
    }
    return true;
}

bool UnpackPackage(const std::string& package, const std::string& folder, std::string& why, int& error)
{
    // Stays 0 when the package itself is refused or cannot be opened; it takes an error number
    // only from a failed read or write while unpacking.
    error = 0;
    if (!CheckPackage(package, why)) {
        return false;
    }
    Reader reader = OpenPackage(package, why);
    Writer writer(archive_write_disk_new());
    if (!reader || !writer) {
        // OpenPackage gives its own reason when it fails, so an empty why here means the writer is
        // what is missing.
        if (why.empty()) {
            why = "no memory for the package writer";
        }
        return false;
    }
    // The members are checked above and written below the folder by its absolute path; a
    // link already lying in the folder is not followed.
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_TIME);
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) {
            break;
        }
        // Checked already; a package changed since is refused all the same.
        if (r != ARCHIVE_OK || !MemberProblem(entry).empty()) {
            why = "the package changed while it was unpacked";
            return false;
        }
        // Copied before the entry's path is replaced, so that the messages below name the member
        // as packed.
        const std::string member = archive_entry_pathname(entry);
        archive_entry_set_pathname(entry, (folder + "/" + member).c_str());
        // Owner read and write always, owner execution as packed; nothing for others.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0700) | 0600);
        r = archive_write_header(writer.get(), entry);
        // Folders and empty files carry no data and go straight to being finished.
        if (r == ARCHIVE_OK && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                // The block belongs to the reader and lasts only until the next read. Its offset
                // is passed on to the writer, so gaps in a sparse file keep their place.
                r = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) {
                    // The end of one member's data is the normal way out of this loop, so it is
                    // turned into success for the checks below.
                    r = ARCHIVE_OK;
                    break;
                }
                if (r != ARCHIVE_OK) {
                    // The error number sits in the handle that failed. A read error is therefore
                    // taken from the reader here, while write errors leave the loop and are taken
                    // from the writer below.
                    error = archive_errno(reader.get());
                    why = "the package could not be read: " + member;
                    return false;
                }
                if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                    r = ARCHIVE_FATAL;
                    break;
                }
            }
        }
        if (r == ARCHIVE_OK) {
            // Completes the file and sets its time, so some write errors show up only here.
            r = archive_write_finish_entry(writer.get());
        }
        if (r != ARCHIVE_OK) {
            error = archive_errno(writer.get());
            why = "the member " + member + " could not be written: " +
                  std::string(archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "");
            return false;
        }
    }
    // Closing applies what had to wait, such as folder times, which writing files into a folder
    // would change again. It is called explicitly because the deleter would discard its result.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        error = archive_errno(writer.get());
        why = "the unpacked files could not be completed";
        return false;
    }
    return true;
}

}  // namespace hvkpush
