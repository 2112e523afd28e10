// The file tree component translates its column titles in the context "FileTree"; they are
// listed here so that the console's catalogue carries them.
#include <QtGlobal>

namespace {

[[maybe_unused]] const char* const kFileTreeTexts[] = {
    QT_TRANSLATE_NOOP("FileTree", "Name"),
    QT_TRANSLATE_NOOP("FileTree", "Date Modified"),
    QT_TRANSLATE_NOOP("FileTree", "Type"),
    QT_TRANSLATE_NOOP("FileTree", "Size"),
};

}  // namespace
