/*
 * Converts file selections between JSON elements and fixed-size FileTreeItem records, combines
 * them with type rules and derives a name from them. LoadFileSelection and SaveFileSelection
 * mirror each other over the same five members, so a member added to one is needed in the other.
 * The functions work on their arguments alone.
 */
#include "FileSelection.h"

#include <QRegularExpression>
#include <cstring>

namespace {

template <size_t N>
bool CopyText(const std::u16string& text, char16_t (&field)[N])
{
    // A text of exactly N characters is refused too, which leaves room for the ending zero: a
    // field of 8 takes at most 7.
    if (text.size() >= N) {
        return false;
    }
    std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
    return true;
}

template <size_t N>
QString FieldText(const char16_t (&field)[N])
{
    size_t n = 0;
    // The bound comes first, so a field filled to the end without a zero is not read past.
    while (n < N && field[n] != 0) {
        ++n;
    }
    return QString::fromUtf16(field, static_cast<int>(n));
}

bool ReadBool(const CJsonRef& ref)
{
    bool value = false;
    JsonGetBool(ref, value);
    return value;
}

}  // namespace

QString ItemRootPath(const FileTreeItem& item) { return FieldText(item.rootPath); }

std::vector<FileTreeItem> LoadFileSelection(const CJsonRef& source)
{
    std::vector<FileTreeItem> items;
    if (!JsonHasMember(source, u"fbfilter")) {
        return items;
    }
    const CJsonRef list = source[u"fbfilter"];
    const uint32_t count = JsonSize(list);
    for (uint32_t i = 0; i < count; ++i) {
        const CJsonRef element = list[static_cast<int>(i)];
        FileTreeItem item;
        // CopyText writes no ending zero and relies on this clearing; a text that is absent or too
        // long leaves its field empty.
        std::memset(&item, 0, sizeof(item));
        if (ReadBool(element[u"exclude"])) {
            item.flags |= kFileTreeItemExclude;
        }
        if (ReadBool(element[u"includesubdir"])) {
            item.flags |= kFileTreeItemIncludeSubfolders;
        }
        if (ReadBool(element[u"isfiletyp"])) {
            item.flags |= kFileTreeItemFileType;
        }
        std::u16string text;
        if (JsonGetString(element[u"rootpath"], text)) {
            CopyText(text, item.rootPath);
        }
        if (JsonGetString(element[u"filter"], text)) {
            CopyText(text, item.filter);
        }
        items.push_back(item);
    }
    return items;
}

void SaveFileSelection(const std::vector<FileTreeItem>& items, CJBuilder& doc)
{
    for (size_t i = 0; i < items.size(); ++i) {
        const FileTreeItem& item = items[i];
        const CJsonRef element = doc[u"source"][u"fbfilter"][static_cast<int>(i)];
        JsonSetBool(element[u"exclude"], (item.flags & kFileTreeItemExclude) != 0);
        JsonSetBool(element[u"includesubdir"], (item.flags & kFileTreeItemIncludeSubfolders) != 0);
        JsonSetBool(element[u"isfiletyp"], (item.flags & kFileTreeItemFileType) != 0);
        // The pointer from utf16() lives only as long as the temporary QString, that is, to the
        // end of this statement.
        JsonSetString(element[u"rootpath"], reinterpret_cast<const char16_t*>(ItemRootPath(item).utf16()));
        JsonSetString(element[u"filter"], reinterpret_cast<const char16_t*>(FieldText(item.filter).utf16()));
    }
}

std::vector<FileTreeItem> ApplyIncludeTypes(const std::vector<FileTreeItem>& selected,
                                            const std::vector<FileTreeItem>& includeTypes)
{
    if (includeTypes.empty()) {
        return selected;
    }
    std::vector<FileTreeItem> out;
    for (const FileTreeItem& item : selected) {
        if ((item.flags & kFileTreeItemExclude) != 0) {
            out.push_back(item);
            continue;
        }
        // Two include items, one exclude item and three rules give 2 * 3 + 1 = 7 records.
        for (const FileTreeItem& rule : includeTypes) {
            FileTreeItem copy = rule;
            // Only the root path comes from the item; flags and filter are the rule's.
            std::memcpy(copy.rootPath, item.rootPath, sizeof(copy.rootPath));
            out.push_back(copy);
        }
    }
    return out;
}

QString FileSelectionNameBase(const std::vector<FileTreeItem>& items)
{
    if (items.size() != 1 || (items[0].flags & kFileTreeItemIncludeSubfolders) == 0) {
        return QString();
    }
    const QString path = ItemRootPath(items[0]);
    // Without a backslash lastIndexOf gives -1, so mid(0) keeps the whole text: "C:\Data" yields
    // "Data", and "C:" stays "C:" and is rejected below for its colon.
    const QString base = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
    static const QRegularExpression forbidden(QStringLiteral("(?:[\\\\/:*?\"<>|\r\n]|\\])"));
    static const QRegularExpression dots(QStringLiteral("^(\\s|\\.)+$"));
    if (forbidden.match(base).hasMatch() || dots.match(base).hasMatch()) {
        return QString();
    }
    return base;
}
