/*
 * Gathers interface texts from three sources: those the running program asks to have translated,
 * those a catalogue file holds, and those lupdate finds in a folder's sources. All are keyed by
 * the pair of context and source text. ScannedTexts lets lupdate write a temporary catalogue and
 * reads it with ReadCatalogue, so both go through the same parsing.
 */
#include "hvktest/CatalogueTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <vector>

#include "hvktest/ChildProcess.h"
#include "hvktest/TempFolder.h"

namespace hvktest {

AskedTexts::AskedTexts() { QCoreApplication::installTranslator(this); }

AskedTexts::~AskedTexts() { QCoreApplication::removeTranslator(this); }

QString AskedTexts::translate(const char* context, const char* source, const char*, int) const
{
    if (context && source) {
        m_asked.insert({QString::fromUtf8(context), QString::fromUtf8(source)});
    }
    // A null string says there is no translation here, so Qt asks the next installed translator
    // and in the end shows the source text.
    return QString();
}

std::set<QString> AskedTexts::Asked(const QString& context) const
{
    std::set<QString> texts;
    for (const CatalogueText& text : m_asked) {
        if (text.first == context) {
            texts.insert(text.second);
        }
    }
    return texts;
}

std::map<CatalogueText, QString> ReadCatalogue(const QString& path)
{
    std::map<CatalogueText, QString> texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return texts;
    }
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    while (!xml.atEnd()) {
        // False at an end tag too, not just at the end of the document, so the loop goes on to the
        // next element.
        if (!xml.readNextStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
            // Makes the entry at once, so a text without a translation element still counts, with
            // an empty translation.
            texts[{context, source}];
        } else if (xml.name() == QLatin1String("translation")) {
            texts[{context, source}] = xml.readElementText();
        }
    }
    return texts;
}

std::set<CatalogueText> ScannedTexts(const QString& folder, std::string& why)
{
    std::vector<std::string> command = {HVK_QT_BIN "/lupdate", "-silent", "-locations", "none"};
    const QDir dir(folder);
    for (const QString& file : dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
        command.push_back(dir.filePath(file).toStdString());
    }
    // Removed with its content on return, so the catalogue has to be read into memory before that.
    TempFolder out("hvk-catalogue-scan-");
    const std::string scanned = out.File("scanned.ts");
    command.insert(command.end(), {"-ts", scanned});
    std::set<CatalogueText> texts;
    if (RunProgram(command, "") != 0) {
        why = "lupdate failed over " + folder.toStdString();
        return texts;
    }
    const std::map<CatalogueText, QString> catalogue = ReadCatalogue(QString::fromStdString(scanned));
    if (catalogue.empty()) {
        why = "lupdate wrote no catalogue";
        return texts;
    }
    for (const auto& entry : catalogue) {
        texts.insert(entry.first);
    }
    return texts;
}

}  // namespace hvktest
