// Whether a language's catalogue can hold what the code shows: the texts (context and
// source) the code asks the translator for, and those the catalogue tool (lupdate) finds in
// its sources. A text asked for that the tool cannot find never reaches any catalogue and
// shows in English whatever the language.
#pragma once

#include <QString>
#include <QTranslator>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace hvktest {

using CatalogueText = std::pair<QString, QString>;  // context, source

// While it lives, the application's first translator: it answers nothing and remembers what
// it was asked (a QCoreApplication must exist).
class AskedTexts : public QTranslator {
public:
    AskedTexts();
    ~AskedTexts() override;
    QString translate(const char* context, const char* source, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
    // What was asked in the context.
    std::set<QString> Asked(const QString& context) const;

private:
    mutable std::set<CatalogueText> m_asked;
};

// A catalogue file's messages: each text (context and source) with its translation (empty
// where there is none); empty when the file cannot be read.
std::map<CatalogueText, QString> ReadCatalogue(const QString& path);

// The texts lupdate finds in the *.cpp and *.h files of folder (its subfolders not
// included); empty with the reason when it could not run.
std::set<CatalogueText> ScannedTexts(const QString& folder, std::string& why);

}  // namespace hvktest
