// The Settings window: the console's language, the automatic update check and the consent
// to the customer experience programme. OK writes all three; Cancel and close write none.
// The caller compares the language before and after to decide on a restart.
#pragma once

#include <QMap>

#include "facelib/QFPopWnd.h"

class CQFCheckBox;
class QComboBox;
class QLabel;

// The "name" of the code's section in "res/langind.ini"; empty when missing.
QString GetLanguageDisplayName(const QString& code);

class CSettingWin : public CQFPopWnd {
    Q_OBJECT
public:
    explicit CSettingWin(QWidget* parent = nullptr);
    bool proceedBtnClicked(int buttonId) override;
    // The code whose display name is name (the first in code order); empty when none.
    QString CodeOfLanguageName(const QString& name) const;
    void UpdateTransHint(const QString& code);

    QComboBox* LanguageBox() const { return m_language; }
    QLabel* HintLabel() const { return m_hint; }
    CQFCheckBox* AutoUpdateCheck() const { return m_autoUpdate; }
    CQFCheckBox* JoinCheck() const { return m_join; }

private slots:
    void onCurrentChanged(int index);

private:
    QComboBox* m_language = nullptr;
    QLabel* m_hint = nullptr;
    CQFCheckBox* m_autoUpdate = nullptr;
    CQFCheckBox* m_join = nullptr;
    QMap<QString, QString> m_languages;  // code -> display name, in code order
};

// "uxmeter.ini" beside the program, [UserExperience] "JOIN": the consent (false when missing).
bool ReadExperienceConsent();
void WriteExperienceConsent(bool join);
// "userconfig" [settings] "autoUpdate" (true when missing).
bool ReadAutoUpdateSetting();
