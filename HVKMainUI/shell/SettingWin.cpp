/*
 * Fills the settings dialog from several ini files and writes the choices back on OK. The
 * languages are kept as a map from code to display name, while the combo box holds only the names.
 * A choice is therefore turned back into its code through CodeOfLanguageName, both to look up the
 * translation hint and to save the setting. The free functions read and write single values and
 * need no window.
 */
#include "SettingWin.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

#include "ConsoleConfig.h"
#include "WebPage.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"
#include "hvkos/IniFile.h"
#include "hvkos/ModuleLoader.h"

namespace {

std::string ExperienceFile() { return hvkos::ProgramFolder() + "/uxmeter.ini"; }

}  // namespace

QString GetLanguageDisplayName(const QString& code)
{
    if (code.isEmpty()) {
        return QString();
    }
    return ReadIniString(GetLangBaseFolder() + QStringLiteral("res/langind.ini"), code, QStringLiteral("name"));
}

bool ReadExperienceConsent()
{
    // Any number other than 0 counts as consent; WriteExperienceConsent writes 1 or 0.
    return hvkos::IniReadInt(ExperienceFile(), u"UserExperience", u"JOIN", 0) != 0;
}

void WriteExperienceConsent(bool join)
{
    hvkos::IniWriteString(ExperienceFile(), u"UserExperience", u"JOIN", join ? u"1" : u"0");
}

bool ReadAutoUpdateSetting()
{
    QVariant value;
    if (!Util::readIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), value, QStringLiteral("userconfig"))) {
        return true;
    }
    // Only "false" in any letter case and exactly "0" switch the check off; "False" gives false,
    // while "no" gives true.
    return value.toString().compare(QStringLiteral("false"), Qt::CaseInsensitive) != 0 && value.toString() != "0";
}

CSettingWin::CSettingWin(QWidget* parent) : CQFPopWnd(parent)
{
    SetWndFixedSize(QStringLiteral("setting-win"), QSize(600, 380));
    Init();
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    SetWindowTitle(tr("Setting"));

    auto* box = new QVBoxLayout();
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(20);
    box->addWidget(new QLabel(tr("Language")));
    auto* row = new QHBoxLayout();
    m_language = new QComboBox();
    // The style sheet's padding and arrow leave the default size hint too narrow for the
    // longest language name.
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_language->setMinimumWidth(160);
    m_hint = new QLabel();
    m_hint->setTextFormat(Qt::PlainText);
    row->addWidget(m_language);
    row->addWidget(m_hint);
    row->addStretch();
    box->addLayout(row);
    const QString transUrl = GetUrlFromIni(QStringLiteral("transUrl"));
    // The address goes into HTML twice, as target and as text, so it is escaped: an "&" in it
    // becomes "&amp;" and the link still opens the original address.
    auto* link = new CQFLinkLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(transUrl.toHtmlEscaped()));
    connect(link, &QLabel::linkActivated, this, [](const QString& address) { OpenWebPage(address); });
    box->addWidget(link);
    m_autoUpdate = new CQFCheckBox(tr("Auto matically check for updates"));
    m_autoUpdate->setChecked(ReadAutoUpdateSetting());
    box->addWidget(m_autoUpdate);
    m_join = new CQFCheckBox(tr("Join the Customer Experience Improvement Program"));
    m_join->setChecked(ReadExperienceConsent());
    box->addWidget(m_join);
    box->addStretch();
    AppendContent(box);
    AppendBtn(BTN_OK | BTN_CANCEL);

    // The map sorts by code, so the box follows code order whatever the order of the setting, and
    // a code listed twice appears once.
    for (const QString& code : ReadMainValue(QStringLiteral("lang")).toStringList()) {
        m_languages.insert(code, GetLanguageDisplayName(code));
    }
    bool first = true;
    for (auto it = m_languages.cbegin(); it != m_languages.cend(); ++it) {
        // The box starts on its first entry, so that entry's hint is shown in case the saved
        // language is not in the list.
        if (first) {
            UpdateTransHint(it.key());
            first = false;
        }
        m_language->addItem(it.value());
    }
    const QString current = GetLanguageSetting();
    if (m_languages.contains(current)) {
        const int index = m_language->findText(m_languages.value(current), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            m_language->setCurrentIndex(index);
            UpdateTransHint(current);
        }
    }
    // Connected last, so filling the box does not run the slot; the code above sets the hint
    // itself.
    connect(m_language, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CSettingWin::onCurrentChanged);
}

QString CSettingWin::CodeOfLanguageName(const QString& name) const
{
    for (auto it = m_languages.cbegin(); it != m_languages.cend(); ++it) {
        if (it.value() == name) {
            return it.key();
        }
    }
    return QString();
}

void CSettingWin::UpdateTransHint(const QString& code)
{
    QVariant value;
    if (Util::readIni(QStringLiteral("trans"), code, value, QStringLiteral("uiconfig"))) {
        m_hint->setText(value.toString());
    } else {
        // Without this the hint of the previously chosen language would stay beside the new one.
        m_hint->clear();
    }
}

// The index is ignored: the code is found from the displayed name.
void CSettingWin::onCurrentChanged(int) { UpdateTransHint(CodeOfLanguageName(m_language->currentText())); }

// Returns true whatever the button; only BTN_OK writes the settings.
bool CSettingWin::proceedBtnClicked(int buttonId)
{
    if (buttonId == BTN_OK) {
        SetLanguageSetting(CodeOfLanguageName(m_language->currentText()));
        Util::writeIni(QStringLiteral("settings"), QStringLiteral("autoUpdate"), m_autoUpdate->isChecked(),
                       QStringLiteral("userconfig"));
        WriteExperienceConsent(m_join->isChecked());
    }
    return true;
}
