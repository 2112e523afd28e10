/*
 * Loads the English translation file from the console's language folder and keeps it installed for
 * the object's lifetime; a failed load installs nothing and removes nothing.
 */
#include "EnglishCatalogue.h"

#include <QCoreApplication>

#include "ConsoleConfig.h"

namespace uifakes {

EnglishCatalogue::EnglishCatalogue()
{
    m_loaded = m_translator.load(GetLangBaseFolder() + QStringLiteral("lang/en/PLX_en.qm"));
    if (m_loaded) {
        QCoreApplication::installTranslator(&m_translator);
    }
}

EnglishCatalogue::~EnglishCatalogue()
{
    if (m_loaded) {
        QCoreApplication::removeTranslator(&m_translator);
    }
}

}  // namespace uifakes
