// The catalogue's text of one context, for code outside a QObject of that context:
//   const ContextTr Tr("CLogDetail");
//   Tr(QT_TRANSLATE_NOOP("CLogDetail", "Name"))
// The catalogue tool reads no text through it: each caller marks its text, as above.
#pragma once

#include <QString>

class ContextTr {
public:
    explicit constexpr ContextTr(const char* context) : m_context(context) {}
    QString operator()(const char* text) const;

private:
    const char* m_context;
};
