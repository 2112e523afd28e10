/*
 * Looks up a text in the translation catalogue under m_context.
 */
#include "ContextTr.h"

#include <QCoreApplication>

QString ContextTr::operator()(const char* text) const { return QCoreApplication::translate(m_context, text); }
