// The console's English catalogue installed for a scope, as the console loads it, so that a
// window test sees the texts a user reads instead of their keys.
#pragma once

#include <QTranslator>

namespace uifakes {

class EnglishCatalogue {
public:
    EnglishCatalogue();
    ~EnglishCatalogue();
    EnglishCatalogue(const EnglishCatalogue&) = delete;
    EnglishCatalogue& operator=(const EnglishCatalogue&) = delete;
    bool Loaded() const { return m_loaded; }

private:
    QTranslator m_translator;
    bool m_loaded = false;
};

}  // namespace uifakes
