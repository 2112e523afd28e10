// The window "Import from TXT": the administrator chooses a text file of computer names, one
// a line. The window only yields the file's path (as the file dialog gave it); the opener
// reads the file.
#pragma once

#include <QString>

#include "facelib/QFPopWnd.h"

class CQFLineEdit;
class CQFPushBtn;

class CTxtImportWnd : public CQFPopWnd {
    Q_OBJECT
public:
    explicit CTxtImportWnd(QWidget* parent = nullptr);
    ~CTxtImportWnd() override;

    // The chosen path; empty when none.
    QString GetFilePath() const;

    CQFLineEdit* PathField() const { return m_path; }
    CQFPushBtn* BrowseButton() const { return m_browse; }

public slots:
    void on_browse_clicked();
    void on_edittext_changed(const QString& text);

private:
    CQFLineEdit* m_path = nullptr;
    CQFPushBtn* m_browse = nullptr;
};
