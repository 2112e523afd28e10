/*
 * Writes the described members with libarchive as one gzip-compressed tar, in the order given and
 * without judging paths, links or repeated names. One status flag carries the first failure
 * through the set-up, the member loop and the close, and becomes the return value.
 */
#include "PackageFixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

namespace pushtest {

bool WritePackage(const std::string& path, const std::vector<Member>& members)
{
    archive* writer = archive_write_new();
    if (writer == nullptr) {
        return false;
    }
    bool ok = archive_write_add_filter_gzip(writer) == ARCHIVE_OK &&
              archive_write_set_format_pax_restricted(writer) == ARCHIVE_OK &&
              archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
    for (const Member& member : members) {
        if (!ok) {
            break;
        }
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(member.perm));
        switch (member.kind) {
        case Member::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
            break;
        case Member::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Member::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, member.content.c_str());
            break;
        case Member::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            // A hard link is a regular entry with a link target; here content names that target,
            // so no size is set and no data follows.
            archive_entry_set_hardlink(entry, member.content.c_str());
            break;
        }
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        if (ok && member.kind == Member::File && !member.content.empty()) {
            ok = archive_write_data(writer, member.content.data(), member.content.size()) ==
                 static_cast<la_ssize_t>(member.content.size());
        }
        archive_entry_free(entry);
    }
    // The close stands before the && so that it runs even after a failure. It writes out what is
    // still buffered, so a write error may show only here.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    return ok;
}

}  // namespace pushtest
