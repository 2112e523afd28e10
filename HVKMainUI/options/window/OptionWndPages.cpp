// The pages "Performance", "Encryption", "Zaruvo mode" and "Image Check".
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

#include "OptionDoc.h"
#include "OptionWnd.h"
#include "OptionWndShared.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFWidgets.h"

namespace {

// The items of the three boxes in list order, with the value each stands for.
struct Item {
    // The untranslated source text. It is translated at the moment of use, because the tables are
    // static data that can exist before a translation is loaded.
    const char* text;
    // The value exchanged with the option structures. It is unrelated to the item's position in
    // the list.
    int32_t value;
};
// The order is that of the list, not of the values: the second entry, "High", stands for 3 and the
// third, "Medium", for 2. Code must therefore go through the table and not use the combo index as
// the value.
const Item kCompressionItems[] = {{QT_TRANSLATE_NOOP("COptionWnd", "Normal"), 1},
                                  {QT_TRANSLATE_NOOP("COptionWnd", "High"), 3},
                                  {QT_TRANSLATE_NOOP("COptionWnd", "Medium"), 2},
                                  {QT_TRANSLATE_NOOP("COptionWnd", "None"), 0}};
const Item kPriorityItems[] = {{QT_TRANSLATE_NOOP("COptionWnd", "Normal"), 0},
                               {QT_TRANSLATE_NOOP("COptionWnd", "High"), 1},
                               {QT_TRANSLATE_NOOP("COptionWnd", "Low"), -1}};
// 0: automatic; -1: the custom size.
const Item kSplitItems[] = {{QT_TRANSLATE_NOOP("COptionWnd", "Automatic"), 0},
                            {"CD-650", 650},
                            {"CD-700", 700},
                            {"FAT32-4096", 4096},
                            {"DVD-4812", 4812},
                            {QT_TRANSLATE_NOOP("COptionWnd", "Customize"), -1}};

// Looks the text up in the context "COptionWnd", the same one the tables name in
// QT_TRANSLATE_NOOP; with another context the lookup would miss. Texts without a translation, such
// as "CD-650", come back unchanged.
QString Translated(const char* text) { return COptionWnd::tr(text); }

// Gives the translated texts in table order for filling a combo box. The array size is deduced, so
// adding a table row needs no change here.
template <size_t N>
QStringList Texts(const Item (&items)[N])
{
    QStringList texts;
    for (const Item& item : items) {
        texts << Translated(item.text);
    }
    return texts;
}

// The value of the box's current text; fallback when it is none of the items.
template <size_t N>
int32_t ValueOf(const QComboBox* box, const Item (&items)[N], int32_t fallback)
{
    // The match is made on the translated text, which is how the boxes were filled. It relies on
    // the texts within a table being different and on the language being the same as when the box
    // was built.
    for (const Item& item : items) {
        if (box->currentText() == Translated(item.text)) {
            return item.value;
        }
    }
    return fallback;
}

// The reverse of ValueOf: finds the first item with this value and selects its text. A value that
// is not in the table leaves the selection as it was.
template <size_t N>
void SelectValue(QComboBox* box, const Item (&items)[N], int32_t value)
{
    for (const Item& item : items) {
        if (item.value == value) {
            optionwnd::SelectText(box, Translated(item.text));
            return;
        }
    }
}

// A caption with an expanding spacer behind it.
void AddCaptionRow(CQFBox* box, const QString& text)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(optionwnd::NewCaption(text));
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    box->PackStart(row);
}

// Puts the control into a row of its own and returns that row, so the caller can append a stretch
// that keeps the control from filling the whole width.
QHBoxLayout* AddControlRow(CQFBox* box, QWidget* control)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    control->setMinimumWidth(220);
    row->addWidget(control);
    box->PackStart(row);
    return row;
}

}  // namespace

// ---- Performance -------------------------------------------------------------------------

QWidget* COptionWnd::MakePerformancePage()
{
    // The pointer goes in as null and is later the return value, so NewPageBox has to set it. The
    // rows are added to the box it returns.
    QWidget* page = nullptr;
    CQFBox* box = optionwnd::NewPageBox(page);

    AddCaptionRow(box, tr("Compression"));
    m_performance.compression = optionwnd::NewListCombo(Texts(kCompressionItems));
    AddControlRow(box, m_performance.compression)->addStretch(1);

    AddCaptionRow(box, tr("Priority"));
    m_performance.priority = optionwnd::NewListCombo(Texts(kPriorityItems));
    AddControlRow(box, m_performance.priority)->addStretch(1);

    AddCaptionRow(box, tr("Zaruvo splitting"));
    m_performance.split = optionwnd::NewListCombo(Texts(kSplitItems));
    AddControlRow(box, m_performance.split)->addStretch(1);
    // The slot works on the text while the signal carries an index, so the lambda translates
    // between them. It is connected after the box has been filled, which keeps the filling itself
    // from calling the slot.
    connect(m_performance.split, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { OnSplitComboCustomize(m_performance.split->itemText(index)); });
    auto* customRow = new QHBoxLayout();
    customRow->setContentsMargins(0, 0, 0, 0);
    m_performance.customSize = optionwnd::NewLineEdit(QString());
    // The edit is the validator's parent and deletes it along with itself.
    m_performance.customSize->setValidator(new QIntValidator(kMinimumSplitSize, INT_MAX, m_performance.customSize));
    m_performance.customSize->setFixedWidth(120);
    // The size field and its label start hidden and appear when the custom item is chosen.
    m_performance.customSize->hide();
    m_performance.customLabel = optionwnd::NewCaption(tr("MB (Enter your desired size, at least 50MB.)"));
    m_performance.customLabel->setEnabled(false);
    m_performance.customLabel->hide();
    customRow->addWidget(m_performance.customSize);
    customRow->addWidget(m_performance.customLabel);
    customRow->addStretch(1);
    box->PackStart(customRow);

    AddCaptionRow(box, tr("Net transfer speed"));
    m_performance.speed = new QSpinBox();
    m_performance.speed->setRange(0, kMaximumShownSpeed);
    m_performance.speed->setFixedWidth(120);
    auto* speedRow = new QHBoxLayout();
    speedRow->setContentsMargins(0, 0, 0, 0);
    speedRow->addWidget(m_performance.speed);
    speedRow->addWidget(optionwnd::NewCaption(tr("MB/s")));
    speedRow->addStretch(1);
    box->PackStart(speedRow);

    // In mode 1 compression and splitting can be seen but not changed; priority and speed stay
    // editable. Disabling affects user input alone, so LoadPerformance can still set the stored
    // values afterwards.
    if (m_mode == 1) {
        m_performance.compression->setEnabled(false);
        m_performance.split->setEnabled(false);
        m_performance.customSize->setEnabled(false);
    }
    LoadPerformance();
    return page;
}

// Shows the size field and its label for the custom item and hides them for the others. The
// comparison depends on the same source text as the last entry of kSplitItems, so renaming that
// entry means renaming it here too.
void COptionWnd::OnSplitComboCustomize(const QString& text)
{
    if (!m_performance.customSize) {
        return;
    }
    const bool custom = text == tr("Customize");
    m_performance.customSize->setVisible(custom);
    if (m_performance.customLabel) {
        m_performance.customLabel->setVisible(custom);
    }
}

// Fills the page from the document and skips controls that do not exist. Compression or priority
// values missing from their tables leave the box on its current item.
void COptionWnd::LoadPerformance()
{
    if (!m_document) {
        return;
    }
    const PerformanceOptions options = ReadPerformance(*m_document);
    PerformanceWidgets& w = m_performance;
    if (w.compression) {
        SelectValue(w.compression, kCompressionItems, options.compression);
    }
    if (w.priority) {
        SelectValue(w.priority, kPriorityItems, options.priority);
    }
    if (w.split) {
        // Searches for the stored size among the fixed sizes. The test for values above 0 leaves
        // out the entries 0 and -1, which are markers and not sizes.
        bool listed = false;
        for (const Item& item : kSplitItems) {
            listed = listed || (item.value > 0 && item.value == options.splitSize);
        }
        // Automatic splitting takes precedence, whatever size is stored. Otherwise 700 selects
        // "CD-700", while 1000 is not in the table, selects "Customize" and puts "1000" into the
        // size field.
        if (options.autoSplit) {
            SelectValue(w.split, kSplitItems, 0);
        } else if (listed) {
            SelectValue(w.split, kSplitItems, options.splitSize);
        } else {
            SelectValue(w.split, kSplitItems, -1);
            // Called directly as well, because the combo emits no signal if the custom item is
            // already current, and the size field would then stay hidden.
            OnSplitComboCustomize(w.split->currentText());
            if (w.customSize) {
                w.customSize->setText(QString::number(options.splitSize));
            }
        }
    }
    if (w.speed) {
        // The spin box limits the value to 0 through kMaximumShownSpeed, so a larger stored speed
        // is shown as the maximum, and that is also what SavePerformance reads back.
        w.speed->setValue(options.speed);
    }
}

// Translates the box texts back to values and writes them together. customSize is left out of the
// check at the top because its absence is handled below.
int COptionWnd::SavePerformance()
{
    const PerformanceWidgets& w = m_performance;
    if (!m_document || !w.compression || !w.priority || !w.speed || !w.split) {
        return -1;
    }
    PerformanceOptions options;
    // The fallback 0 means "None" for compression, "Normal" for priority and automatic for
    // splitting, according to the tables.
    options.compression = ValueOf(w.compression, kCompressionItems, 0);
    options.priority = ValueOf(w.priority, kPriorityItems, 0);
    options.speed = w.speed->value();
    const int32_t split = ValueOf(w.split, kSplitItems, 0);
    options.autoSplit = split == 0;
    // With "CD-700" split is 700 and is stored as the size. With "Automatic" the size is 0 and
    // autoSplit is true. With the custom item the typed text counts: "1000" gives 1000, and a text
    // that is no number, or a missing field, gives 0 with autoSplit false.
    if (split == -1) {
        bool number = false;
        const int32_t size = w.customSize ? w.customSize->text().toInt(&number, 10) : 0;
        options.splitSize = number ? size : 0;
    } else {
        options.splitSize = split;
    }
    WritePerformance(*m_document, options);
    return 0;
}

// ---- Encryption --------------------------------------------------------------------------

QWidget* COptionWnd::MakeEncryptionPage()
{
    QWidget* page = nullptr;
    CQFBox* box = optionwnd::NewPageBox(page);
    EncryptionWidgets& w = m_encryption;
    w.on = new CQFCheckBox(tr("Enable backup encryption"));
    box->PackStart(w.on);
    w.password = optionwnd::NewLineEdit(tr("Type password"), QStringLiteral("../res/icon_lock.png"));
    w.confirmation = optionwnd::NewLineEdit(tr("Confirm password"), QStringLiteral("../res/icon_lock.png"));
    // Both fields start disabled since the enable box starts unticked; OnSetPwdToggled switches
    // them later.
    for (CQFLineEdit* edit : {w.password, w.confirmation}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(63);
        edit->setEnabled(false);
        edit->setFixedWidth(300);
        box->PackStart(edit, false, false);
    }
    w.message = new CQFLabel(QString(), Qt::red);
    w.message->hide();
    box->PackStart(w.message);
    auto* note = optionwnd::NewCaption(
        tr("Keep the password safe. Without the password, you should not recover data from the backup."));
    note->setWordWrap(true);
    box->PackStart(note);

    connect(w.on, &QCheckBox::toggled, this, &COptionWnd::OnSetPwdToggled);
    w.on->setChecked(false);
    connect(w.password, &QLineEdit::textChanged, this, &COptionWnd::OnPasswordConfirm);
    connect(w.confirmation, &QLineEdit::textChanged, this, &COptionWnd::OnPasswordConfirm);
    // Mode 1 locks the whole group. LoadEncryption still runs and may tick the box, so it has to
    // take the mode into account as well.
    if (m_mode == 1) {
        w.on->setEnabled(false);
        w.password->setEnabled(false);
        w.confirmation->setEnabled(false);
    }
    LoadEncryption();
    return page;
}

// Runs when encryption is switched on or off. Switching on with two empty fields asks for a
// password and blocks OK until OnPasswordConfirm accepts the input. Switching off empties both
// fields and frees OK, so leftover text cannot block the dialog.
void COptionWnd::OnSetPwdToggled(bool on)
{
    EncryptionWidgets& w = m_encryption;
    if (!w.password || !w.confirmation) {
        return;
    }
    w.password->setEnabled(on);
    w.confirmation->setEnabled(on);
    if (!w.message) {
        return;
    }
    if (on && w.password->text().isEmpty() && w.confirmation->text().isEmpty()) {
        w.message->setText(tr("The password is empty."));
        w.message->show();
        SetButtonEnabled(BTN_OK, false);
        return;
    }
    // Each clear that changes a text runs OnPasswordConfirm. With "abc" in both fields, the first
    // clear compares an empty text with "abc", shows the mismatch message and disables OK. The
    // message and the button are therefore set after both clears.
    w.password->clear();
    w.confirmation->clear();
    w.message->setText(QStringLiteral(" "));
    w.message->hide();
    SetButtonEnabled(BTN_OK, true);
}

// Checks the pair after a change in either field; the argument is ignored because both texts are
// needed. It keeps the message and the OK button in step: OK is enabled exactly when the message
// is hidden.
void COptionWnd::OnPasswordConfirm(const QString&)
{
    EncryptionWidgets& w = m_encryption;
    if (!w.password || !w.confirmation || !w.message) {
        return;
    }
    const QString password = w.password->text();
    const QString confirmation = w.confirmation->text();
    // The mismatch test comes first, so an empty password with a filled confirmation is reported
    // as inconsistent and not as empty. Two empty fields are an error only while encryption is on.
    if (password != confirmation) {
        w.message->setText(tr("The password is not consistent"));
        w.message->show();
        SetButtonEnabled(BTN_OK, false);
    } else if (w.on && w.on->isChecked() && password.isEmpty()) {
        w.message->setText(tr("The password is empty."));
        w.message->show();
        SetButtonEnabled(BTN_OK, false);
    } else {
        w.message->setText(QStringLiteral(" "));
        w.message->hide();
        SetButtonEnabled(BTN_OK, true);
    }
}

void COptionWnd::LoadEncryption()
{
    if (!m_document) {
        return;
    }
    EncryptionWidgets& w = m_encryption;
    const EncryptionOptions options = ReadEncryption(*m_document);
    // With encryption off there is no password to show, so the fields are just disabled.
    if (!options.on) {
        if (w.on) {
            w.on->setChecked(false);
        }
        for (CQFLineEdit* edit : {w.password, w.confirmation}) {
            if (edit) {
                edit->setEnabled(false);
            }
        }
        return;
    }
    if (w.on) {
        // The box is ticked before the fields are filled. Ticking it runs OnSetPwdToggled, which
        // clears the fields if they already hold text, so filling them first would lose the stored
        // password.
        w.on->setChecked(true);
    }
    for (CQFLineEdit* edit : {w.password, w.confirmation}) {
        if (edit) {
            // Ticking the box has just enabled both fields through OnSetPwdToggled. This line
            // disables them again in mode 1, so it must come after setChecked.
            edit->setEnabled(m_mode != 1);
            optionwnd::ShowStoredText(edit, options.password);
        }
    }
}

// Unlike the other save methods on these pages, it passes on the result of WriteEncryption and not
// a fixed 0. Both entries are handed over, so the writer has the confirmation at hand too.
int COptionWnd::SaveEncryption()
{
    const EncryptionWidgets& w = m_encryption;
    if (!m_document || !w.on || !w.password || !w.confirmation) {
        return -1;
    }
    return WriteEncryption(*m_document, w.on->isChecked(), w.password->text(), w.confirmation->text());
}

// ---- Zaruvo mode -------------------------------------------------------------------------

QWidget* COptionWnd::MakeZaruvoModePage()
{
    QWidget* page = nullptr;
    CQFBox* box = optionwnd::NewPageBox(page);
    m_sector = new CQFCheckBox(tr("Sector by sector backup"));
    box->PackStart(m_sector);
    auto* note = optionwnd::NewCaption(
        tr("After enabling this option, it will back up all sectors of the selected partition or disk. ") +
        QLatin1Char('\n') +
        tr("If the created backup is not partition or disk backup, this option will not take effect. "));
    note->setWordWrap(true);
    box->PackStart(note);
    // The expanding spacer takes up the free height and keeps the box and the note at the top.
    box->AddSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    LoadZaruvoMode();
    return page;
}

// Does nothing without the check box or the document, which leaves the box in its initial unticked
// state.
void COptionWnd::LoadZaruvoMode()
{
    if (m_sector && m_document) {
        m_sector->setChecked(ReadSectorBySector(*m_document));
    }
}

// Returns 0 once the state is written, or -1 with nothing written when the page or the document is
// missing.
int COptionWnd::SaveZaruvoMode()
{
    if (!m_document || !m_sector) {
        return -1;
    }
    WriteSectorBySector(*m_document, m_sector->isChecked());
    return 0;
}

// ---- Image Check -------------------------------------------------------------------------

QWidget* COptionWnd::MakeImageCheckPage()
{
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_imageCheck = new CQFCheckBox(tr("Automatically check images after backup"));
    layout->addWidget(m_imageCheck);
    auto* noteRow = new QHBoxLayout();
    // The left margin sets the note in from the check box it explains.
    noteRow->setContentsMargins(22, 0, 0, 0);
    auto* note = new QLabel(tr("It will not check images backed up to tape, CD and cloud automatically."));
    note->setStyleSheet(QStringLiteral("QLabel{color:#7f7f7f;}"));
    note->setWordWrap(true);
    noteRow->addWidget(note);
    layout->addLayout(noteRow);
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Expanding));
    LoadImageCheck();
    return page;
}

// Called at the end of MakeImageCheckPage, once the box exists. Without a document the box stays
// unticked.
void COptionWnd::LoadImageCheck()
{
    if (m_imageCheck && m_document) {
        m_imageCheck->setChecked(ReadAutoCheckImage(*m_document));
    }
}

int COptionWnd::SaveImageCheck()
{
    // Without a document there is nothing to write into.
    if (!m_imageCheck || !m_document) {
        return -1;
    }
    WriteAutoCheckImage(*m_document, m_imageCheck->isChecked());
    return 0;
}
