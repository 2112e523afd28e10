/*
 * Carries file-type groups between an XML file and two tables owned by the caller, and parses
 * extensions typed by hand. In memory an extension has its leading dot, in the file it has none:
 * loading adds it and saving takes it off. The "default" attribute picks the table on loading and
 * is written back as stored, so a saved file sorts into the same tables again.
 */
#include "FileTypeGroups.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

// A missing attribute reads as an empty string, so a group without "default" ends up in the custom
// table.
FileTypeEntry EntryOf(const QDomElement& element) {
    return {element.attribute(QStringLiteral("default")), element.attribute(QStringLiteral("name")),
            element.attribute(QStringLiteral("icon"))};
}

void WriteGroups(QXmlStreamWriter& writer, const FileTypeGroupTable& table) {
    // The map gives the groups in name order, while the extensions keep the order of their list.
    for (const auto& item : table) {
        const FileTypeGroup& group = item.second;
        writer.writeStartElement(QStringLiteral("GROUP"));
        writer.writeAttribute(QStringLiteral("default"), group.entry.isDefault);
        writer.writeAttribute(QStringLiteral("name"), group.entry.name);
        writer.writeAttribute(QStringLiteral("icon"), group.entry.icon);
        for (const FileTypeEntry& extension : group.extensions) {
            QString name = extension.name;
            if (name.startsWith(QLatin1Char('.'))) {
                name.remove(0, 1);
            }
            writer.writeStartElement(QStringLiteral("EXTEND"));
            writer.writeAttribute(QStringLiteral("default"), extension.isDefault);
            writer.writeAttribute(QStringLiteral("name"), name);
            writer.writeAttribute(QStringLiteral("icon"), extension.icon);
            // Written empty each time; EntryOf does not read it back.
            writer.writeAttribute(QStringLiteral("comment"), QString());
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
}

}  // namespace

void InsertFileTypeGroup(FileTypeGroupTable& table, const FileTypeGroup& group) {
    auto found = table.find(group.entry.name);
    if (found != table.end()) {
        // The list is replaced, not merged: a second "Office" group holding only ".xls" drops the
        // ".doc" of the first, but the first icon and default mark stay.
        found->second.extensions = group.extensions;
        return;
    }
    table.emplace(group.entry.name, group);
}

// Adds to the tables without clearing them, so a caller that wants only the file's groups must
// pass empty ones.
int LoadFileExtend(const QString& path, FileTypeGroupTable& standard, FileTypeGroupTable& custom) {
    if (!QFileInfo::exists(path)) {
        return kFileExtendMissing;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return kFileExtendUnreadable;
    }
    QDomDocument document;
    // The whole document is parsed before a table is touched, which is why a broken file cannot
    // leave half its groups behind.
    if (!document.setContent(&file)) {
        return kFileExtendNotXml;
    }
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement root = node.toElement();
        // Comments and the XML declaration are no elements and are skipped. A file with a
        // different root element still counts as read but adds nothing.
        if (root.isNull() || root.tagName() != QLatin1String("ORVANE")) {
            continue;
        }
        for (QDomElement groupElement = root.firstChildElement(QStringLiteral("GROUP"));
             !groupElement.isNull();
             groupElement = groupElement.nextSiblingElement(QStringLiteral("GROUP"))) {
            FileTypeGroup group;
            group.entry = EntryOf(groupElement);
            for (QDomElement extension = groupElement.firstChildElement(QStringLiteral("EXTEND"));
                 !extension.isNull();
                 extension = extension.nextSiblingElement(QStringLiteral("EXTEND"))) {
                FileTypeEntry entry = EntryOf(extension);
                if (!entry.name.startsWith(QLatin1Char('.'))) {
                    entry.name.prepend(QLatin1Char('.'));
                }
                group.extensions.append(entry);
            }
            // The comparison is exact, so "yes" in lower case goes to custom.
            InsertFileTypeGroup(group.entry.isDefault == QLatin1String("Yes") ? standard : custom,
                                group);
        }
    }
    return kFileExtendRead;
}

int SaveFileExtend(const QString& path, const FileTypeGroupTable& standard,
                   const FileTypeGroupTable& custom) {
    if (path.isEmpty()) {
        return kFileExtendNoPath;
    }
    // Written beside and renamed over, so a failed write keeps the user's groups.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return kFileExtendNotWritable;
    }
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("ORVANE"));
    WriteGroups(writer, standard);
    WriteGroups(writer, custom);
    writer.writeEndElement();
    writer.writeEndDocument();
    // The error test must come first: commit() would rename an incomplete file over the good one.
    // Without a commit, QSaveFile discards what it wrote.
    if (writer.hasError() || !file.commit()) {
        return kFileExtendNotWritable;
    }
    return kFileExtendWritten;
}

// The list is not cleared at the start, so the new extensions join those already there; a part
// that is too long removes those as well.
bool CollectExtensions(const QString& text, QStringList& list) {
    if (text.isEmpty()) {
        return true;
    }
    for (const QString& raw : text.split(QLatin1Char(';'))) {
        QString part = raw.simplified();
        if (part.isEmpty()) {
            // For "txt;.doc;;pdf" the list gets ".txt" and ".doc", and "pdf" is never reached.
            break;
        }
        if (part.size() > kMaxExtensionChars) {
            list.clear();
            return false;
        }
        if (!part.startsWith(QLatin1Char('.'))) {
            part.prepend(QLatin1Char('.'));
        }
        // Tested after the dot is added, so "txt" and ".txt" count once; case matters, so ".TXT"
        // is a separate entry.
        if (!list.contains(part)) {
            list.append(part);
        }
    }
    return true;
}
