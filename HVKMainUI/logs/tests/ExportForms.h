// The two forms the export writer makes of rows of texts, built here from the texts, for the
// tests of what an export writes.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <vector>

// Every text quoted with inner quotes doubled, joined by commas, each row ending in CR LF
// (texts in ASCII, so the code page does not matter).
QByteArray CsvForm(const std::vector<QStringList>& rows);
// A byte-order mark, then UTF-16 (little-endian) texts quoted as they are, joined by tabs,
// each row ending in CR LF.
QByteArray Utf16TabsForm(const std::vector<QStringList>& rows);
