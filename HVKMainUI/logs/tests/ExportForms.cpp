/*
 * Builds the bytes an export should hold from its rows alone, without calling the writer, so that
 * a test compares two independent results.
 */
#include "ExportForms.h"

QByteArray CsvForm(const std::vector<QStringList>& rows)
{
    QByteArray out;
    for (const QStringList& row : rows) {
        QStringList fields;
        for (QString text : row)
            fields << "\"" + text.replace("\"", "\"\"") + "\"";
        out += fields.join(",").toUtf8() + "\r\n";
    }
    return out;
}

QByteArray Utf16TabsForm(const std::vector<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows) {
        QStringList fields;
        for (const QString& field : row)
            fields << "\"" + field + "\"";
        text += fields.join("\t") + "\r\n";
    }
    QByteArray out("\xFF\xFE", 2);
    for (const QChar unit : text) {
        // Low byte first: 'A' (0x0041) goes out as 41 00, matching the mark FF FE before it.
        out += static_cast<char>(unit.unicode() & 0xFF);
        out += static_cast<char>(unit.unicode() >> 8);
    }
    return out;
}
