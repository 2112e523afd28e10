/*
 * Builds and runs a window that edits the remote installation options and uploads an installation
 * package. Construction reads the version setting, builds the widgets, attaches the deployment
 * manager and loads the stored options, in that order. Once an upload has started, each timer tick
 * copies its progress into m_record, and the package label is painted from that record instead of
 * by the label itself. The same record decides whether OK is enabled and whether closing must
 * first ask about a running upload. Cancelling is handed to RunAsync, and OK writes the options
 * back through SaveSettings.
 */
#include "PushInstallSettings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QRegExpValidator>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include "ConsoleConfig.h"
#include "AsynExec.h"
#include "Json.h"
#include "PushInstallServices.h"
#include "PushInstallTexts.h"
#include "TextBuffers.h"
#include "UIPublic.h"
#include "facelib/QFButtons.h"
#include "facelib/QFInputs.h"
#include "facelib/QFServices.h"
#include "facelib/QFWidgets.h"
#include "facelib/Util.h"

namespace {

// Size of the char16_t buffers passed to the deployment manager. The path edit stops at 259
// characters and UploadPackage refuses 260 or more, so one unit stays spare.
constexpr int kPathUnits = 260;

// Gives a layout gap in pixels from the configuration. A variant left invalid converts to 0, which
// simply means no extra gap.
int IniSpace(const QString& key)
{
    QVariant value;
    Util::readIni(QStringLiteral("push_install_setting_wnd"), key, value, QStringLiteral("uiconfig"), true);
    return value.toInt();
}

// A free function has no translation context of its own, so it borrows the static tr of the window
// class. LoadSettings and PollUpload share it to keep one wording.
QString WarningText()
{
    return CPushInstallSettings::tr(
        "The uploaded installation package may not be correct, the installation may not succeed and lead to other "
        "issues.");
}

}  // namespace

CPushInstallSettings::CPushInstallSettings(QWidget* parent) : CQFPopWnd(parent)
{
    // Must come before InitWindow, because LoadSettings passes m_version to the manager when it
    // asks for the uploaded packages.
    m_version = ReadMainSetting(QStringLiteral("version"));
    InitWindow();
}

CPushInstallSettings::~CPushInstallSettings()
{
    // The timer is created without a parent, so nothing else deletes it. It is still null if no
    // manager was attached, and deleting null does nothing.
    delete m_timer;
    // The jobs started by RunAsync work on this object, so they have to end here, before
    // m_deployMgr and the other members are destroyed.
    m_executors.WaitThreadExist();
}

void CPushInstallSettings::InitWindow()
{
    Init();
    AppendContent(MakeContent());
    SetWindowTitle(tr("Remote installation settings"));
    AppendBtn(BTN_OK | BTN_CANCEL);
    ShowTitleBtn(TITLE_BTN_CLOSE, true);
    setFixedSize(750, 550);
    m_deployMgr.Attach(TakePushInstallDeployMgr());
    // Without a manager the window still shows its default widgets, but nothing is loaded and
    // m_timer stays null. That is why PausePoll and UploadPackage test the timer before using it.
    if (!m_deployMgr) {
        return;
    }
    // The result is not examined: whatever could not be read keeps the value MakeContent gave it.
    LoadSettings();
    // Only created here; polling begins when UploadPackage has started an upload.
    m_timer = new QTimer();
    connect(m_timer, &QTimer::timeout, this, &CPushInstallSettings::on_timeout);
}

// Stacks four parts from top to bottom: path, switches, package row and hint panel. The widgets
// are children of the returned one, so Qt deletes them along with it.
QWidget* CPushInstallSettings::MakeContent()
{
    auto* content = new QWidget(this);
    auto* box = new QVBoxLayout(content);
    box->setSpacing(10);

    auto* pathRow = new QHBoxLayout();
    pathRow->setSpacing(10);
    pathRow->addWidget(new CQFLabel(tr("Install to:"), Qt::black, 0, content));
    pathRow->addSpacing(IniSpace(QStringLiteral("path_space")));
    m_pathEdit = new CQFLineEdit(QString(), content);
    m_pathEdit->setObjectName(QStringLiteral("DefaultLineEdit"));
    m_pathEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pathEdit->setPlaceholderText(QStringLiteral("%ProgramFiles%\\Orvane"));
    // Matches the buffer in SaveSettings, so the text typed here is never longer than 259 units.
    m_pathEdit->setMaxLength(kPathUnits - 1);
    // Refuses characters that Windows does not allow in a path, but lets through backslash, colon
    // and percent, so a value like the placeholder can be typed. Empty text only counts as
    // incomplete, so the edit can be cleared.
    m_pathEdit->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[^/*?\"<>|]+"), Qt::CaseSensitive), m_pathEdit));
    connect(m_pathEdit, &CQFLineEdit::sigLoseFocus, this, &CPushInstallSettings::slotEditFinished);
    pathRow->addWidget(m_pathEdit);
    box->addLayout(pathRow);

    auto* paramRow = new QHBoxLayout();
    paramRow->setSpacing(10);
    paramRow->addWidget(new CQFLabel(tr("Installation parameters:"), Qt::black, 0, content), 0, Qt::AlignTop | Qt::AlignLeft);
    paramRow->addSpacing(IniSpace(QStringLiteral("para_space")));
    auto* switches = new QVBoxLayout();
    switches->setSpacing(5);
    m_joinBox = new CQFCheckBox(tr("Join the Customer Experience Improvement Program"), content);
    // Both switch defaults equal the fallback values in LoadSettings and stand when the stored
    // options lack the member.
    m_joinBox->setChecked(true);
    m_overwriteBox = new CQFCheckBox(tr("Overwrite Orvane Kivo Zaruvo program installed on the client"), content);
    m_overwriteBox->setChecked(false);
    switches->addWidget(m_joinBox);
    switches->addWidget(m_overwriteBox);
    paramRow->addLayout(switches);
    paramRow->addStretch(1);
    box->addLayout(paramRow);

    auto* packageRow = new QHBoxLayout();
    packageRow->setSpacing(60);
    packageRow->addWidget(new CQFLabel(tr("Installation package"), Qt::black, 0, content));
    auto* packageBox = new QHBoxLayout();
    packageBox->setSpacing(5);
    m_packageLabel = new CQFLabel(tr("Unspecified"), Qt::gray, 0, content);
    m_packageLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_packageLabel->setFixedHeight(20);
    // Sends the label's paint events through eventFilter. The text stays in the label all the
    // same, because IsKnownPackage reads the file name from it.
    m_packageLabel->installEventFilter(this);
    m_clearButton = new CQFImageButton({Util::getResFullPath(QStringLiteral("../res/remote_close_normal.png")),
                                        Util::getResFullPath(QStringLiteral("../res/remote_close_hover.png")),
                                        Util::getResFullPath(QStringLiteral("../res/remote_close_press.png")),
                                        Util::getResFullPath(QStringLiteral("../res/remote_close_disable.png"))},
                                       255, content);
    // Appears only after a failed upload, when PollUpload shows it with the error as its tooltip.
    m_clearButton->hide();
    connect(m_clearButton, &CQFImageButton::btn_released, this, &CPushInstallSettings::slotCloseBtnClicked);
    packageBox->addWidget(m_packageLabel);
    packageBox->addWidget(m_clearButton);
    packageRow->addLayout(packageBox, 1);
    m_uploadButton = new CQFPushBtn(tr("Upload"), content);
    m_uploadButton->setFixedSize(90, 28);
    connect(m_uploadButton, &QPushButton::clicked, this, &CPushInstallSettings::slotUploadBtnClicked);
    packageRow->addWidget(m_uploadButton);
    QList<QPixmap> frames;
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    for (const QString& path : shared->GetLoadingFrames()) {
        frames << QPixmap(path);
    }
    // Shares the row with the upload button; SetIdle shows one of the two and hides the other.
    m_cancelButton = new CQFWaitBtn(frames, tr("Cancel"), QString(), content);
    m_cancelButton->setFixedSize(90, 28);
    m_cancelButton->hide();
    connect(m_cancelButton, &QPushButton::clicked, this, &CPushInstallSettings::slotCancelBtnClicked);
    packageRow->addWidget(m_cancelButton);
    box->addLayout(packageRow);

    m_hintPanel = new QWidget(content);
    m_hintPanel->installEventFilter(this);
    auto* hints = new QVBoxLayout(m_hintPanel);
    hints->setContentsMargins(15, 15, 15, 0);
    hints->setSpacing(15);
    m_installTo = new CQFLabel(m_hintPanel);
    m_installTo->setWordWrap(true);
    // InstallToText returns markup with the folder in bold, so the label has to interpret it.
    m_installTo->setTextFormat(Qt::RichText);
    m_installTo->setText(InstallToText(QString()));
    m_warning = new CQFLabel(m_hintPanel);
    m_warning->setWordWrap(true);
    QPalette palette = m_warning->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_warning->setPalette(palette);
    m_warning->hide();
    auto* preparation = new CQFLabel(m_hintPanel);
    preparation->setWordWrap(true);
    preparation->setTextFormat(Qt::PlainText);
    preparation->setText(
        tr("To ensure a smooth installation, please:\n1. Enable \"File and Printer Sharing\" on your target "
           "computers.\n2. Disable \"Use Simple File Sharing\" on the computers running Windows XP.\n3. Use your "
           "Built-in Administrator account. If this account is disabled, also disable UAC on the computers running "
           "Windows Vista or above.\nPlease view Help for details."));
    hints->addWidget(m_installTo);
    hints->addWidget(m_warning);
    hints->addWidget(preparation);
    hints->addStretch(1);
    box->addWidget(m_hintPanel, 1);
    return content;
}

// Runs two independent steps: the stored options, then the uploaded packages. A failure in the
// first does not stop the second, and the returned value tells only about the second.
RESULT64 CPushInstallSettings::LoadSettings()
{
    if (!m_deployMgr) {
        return HVK_RAISE(KIND_FAILED);
    }
    IJson* options = nullptr;
    RESULT64 result = m_deployMgr->GetSetupOption(&options);
    COvAutoPtr<IJson> optionsHolder(options);
    if (ResultKind(result) == 0 && options) {
        std::u16string path;
        bool join = true;
        bool reinstall = false;
        // An empty stored path counts as none: the edit stays empty, its placeholder shows, and
        // the hint keeps naming the default folder.
        if (JsonMemberString(options->Value(), u"InstallPath", path) && !path.empty()) {
            const QString text = QString::fromStdU16String(path);
            m_pathEdit->setText(text);
            m_installTo->setText(InstallToText(text));
        }
        if (JsonMemberBool(options->Value(), u"JoinUE", join)) {
            m_joinBox->setChecked(join);
        }
        if (JsonMemberBool(options->Value(), u"Reinstall", reinstall)) {
            m_overwriteBox->setChecked(reinstall);
        }
    }

    char16_t version[kPathUnits] = {};
    CopyToField(version, m_version);
    IJson* packages = nullptr;
    result = m_deployMgr->GetUploadedPackages(version, &packages);
    // The holder is set up before the checks, so the early returns below also pass through its
    // destructor.
    COvAutoPtr<IJson> packagesHolder(packages);
    if (ResultKind(result) != 0 || !packages) {
        return result;
    }
    const JsonValue* items = nullptr;
    // A reply without an Items array is reported as an error, while an empty array is fine and
    // leaves the label at its initial text.
    if (!JsonMemberArray(packages->Value(), u"Items", items) || !items) {
        return HVK_RAISE(KIND_BAD_ARGUMENT);
    }
    bool shown = false;
    // The loop does not stop at a match, so if two items carry kEditionCode the later one is
    // shown.
    for (const JsonValue& item : *items) {
        int32_t code = 0;
        std::u16string fileName;
        std::u16string time;
        if (JsonMemberInt(item, u"KVVersion", code) && code == kEditionCode) {
            JsonMemberString(item, u"FileName", fileName);
            JsonMemberString(item, u"Time", time);
            m_packageLabel->setText(PackageText(QString::fromStdU16String(fileName), QString::fromStdU16String(time)));
            shown = true;
        }
    }
    // Has to follow the loop, since IsKnownPackage looks at the label text set there. Without a
    // package the initial text is not judged and no warning appears.
    if (shown && !IsKnownPackage()) {
        m_warning->setText(WarningText());
        m_warning->show();
    }
    return 0;
}

// Sends all three options on every save, including an empty path, so clearing the edit also clears
// the stored folder in the request.
RESULT64 CPushInstallSettings::SaveSettings()
{
    if (!m_pathEdit || !m_joinBox || !m_overwriteBox || !m_deployMgr) {
        return HVK_RAISE(KIND_FAILED);
    }
    char16_t path[kPathUnits] = {};
    // The text goes through the fixed buffer and back, so what is sent is what fits into
    // kPathUnits.
    CopyToField(path, m_pathEdit->text());
    IJson* request = IJson::Create();
    if (!request) {
        return HVK_RAISE(KIND_NO_MEMORY);
    }
    COvAutoPtr<IJson> holder(request);
    request->Value() = JsonValue::object();
    request->Value()["InstallPath"] = JsonFromWide(FieldText(path).toStdU16String());
    request->Value()["JoinUE"] = m_joinBox->isChecked();
    request->Value()["Reinstall"] = m_overwriteBox->isChecked();
    return m_deployMgr->SetSetupOption(request);
}

// Takes the file name from the label's text, not from m_record, so the text must be set first. It
// relies on the form made by PackageText: a date, a blank, then the name.
bool CPushInstallSettings::IsKnownPackage() const
{
    if (!m_packageLabel) {
        return false;
    }
    return IsKnownPackageName(PackageFileName(m_packageLabel->text()));
}

void CPushInstallSettings::slotUploadBtnClicked(bool)
{
    // The sender check means the slot works only when a button's signal invokes it; a direct call
    // has no sender and does nothing.
    if (!m_uploadButton || !m_clearButton || !m_warning || !qobject_cast<QPushButton*>(sender())) {
        return;
    }
    const QString path = QFServices::FileDialogs()->GetOpenFileName(
        this, tr("Remote installation settings"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        tr("Execute files(*.exe)"));
    // An empty path means the file dialog was dismissed, so the layout is left as it is.
    if (path.isEmpty()) {
        return;
    }
    // Switches to the busy layout before the start is attempted; UploadPackage switches back if
    // the path is too long or the manager refuses.
    SetIdle(false);
    m_clearButton->hide();
    UploadPackage(path);
}

// Does not enter the busy layout itself, which is left to the caller. On success it only starts
// the polling, and the outcome arrives later through PollUpload.
void CPushInstallSettings::UploadPackage(const QString& path)
{
    if (path.isEmpty() || !m_uploadButton || !m_cancelButton || !m_deployMgr) {
        return;
    }
    if (path.size() >= kPathUnits) {
        // The deployment manager takes at most 259 units of path.
        SetIdle(true);
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(MakeResult(0x5d1, KIND_BAD_ARGUMENT), this);
        return;
    }
    char16_t pathText[kPathUnits] = {};
    CopyToField(pathText, path);
    char16_t version[kPathUnits] = {};
    CopyToField(version, m_version);
    const RESULT64 result = m_deployMgr->StartUpload(pathText, kEditionCode, version);
    if (ResultKind(result) != 0) {
        // A refused start has no upload to follow: back to the idle layout at once.
        SetIdle(true);
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(result, this);
        return;
    }
    // Starting an active QTimer again would restart its interval, so a running poll is left alone.
    if (m_timer && !m_timer->isActive()) {
        m_timer->start(kPollMs);
    }
}

// Reads m_record, so the record must be refreshed before the call, as PollUpload does. The two
// buttons are swapped whatever the state is.
void CPushInstallSettings::SetIdle(bool idle)
{
    if (!m_uploadButton || !m_cancelButton) {
        return;
    }
    m_uploadButton->setVisible(idle);
    m_cancelButton->setVisible(!idle);
    const int state = m_record.State;
    // A busy layout turns OK off in any state. An idle one turns it on only for the states listed,
    // so a record with another state keeps it off.
    EnableButton(BTN_OK, idle && (state == 0 || state == SETUP_STATE_WAITING || state == SETUP_STATE_SUCCEEDED ||
                                  state == SETUP_STATE_FAILED));
}

// Resuming starts a full interval of kPollMs, so the next tick comes about 80 ms later and not at
// once.
void CPushInstallSettings::PausePoll(bool pause)
{
    if (!m_timer) {
        return;
    }
    if (pause) {
        m_timer->stop();
    } else {
        m_timer->start(kPollMs);
    }
}

void CPushInstallSettings::on_timeout() { PollUpload(); }

// One polling step. The states for success, failure and waiting stop the timer and restore the
// idle layout; any other state changes only the painted progress and leaves the timer running.
void CPushInstallSettings::PollUpload()
{
    if (!m_packageLabel || !m_clearButton || !m_deployMgr) {
        return;
    }
    m_deployMgr->GetUploadProgress(kEditionCode, &m_record);
    // The label's text does not change during an upload, so without this request the progress bar
    // would not be redrawn.
    m_packageLabel->update();
    switch (m_record.State) {
    case SETUP_STATE_SUCCEEDED:
        PausePoll(true);
        SetIdle(true);
        // Must precede IsKnownPackage, which would otherwise judge the name of the previous
        // package.
        m_packageLabel->setText(PackageText(FieldText(m_record.FileName), FieldText(m_record.Time)));
        if (IsKnownPackage()) {
            m_warning->hide();
        } else {
            m_warning->setText(WarningText());
            m_warning->show();
        }
        break;
    // The label keeps its earlier text; the failure message is only painted over it while the
    // record holds this state.
    case SETUP_STATE_FAILED:
        PausePoll(true);
        SetIdle(true);
        m_clearButton->setToolTip(FormatErrorText(m_record.err));
        m_clearButton->show();
        break;
    case SETUP_STATE_WAITING:
        PausePoll(true);
        SetIdle(true);
        break;
    default:
        break;
    }
}

void CPushInstallSettings::slotCloseBtnClicked(int)
{
    if (!m_clearButton) {
        return;
    }
    // With the failed state gone, the label is painted from its own text again, so the package
    // shown before the failed upload returns.
    m_record = UploadProgress{};
    m_packageLabel->update();
    m_clearButton->hide();
}

void CPushInstallSettings::slotCancelBtnClicked(bool)
{
    if (!m_cancelButton || !m_uploadButton) {
        return;
    }
    // Keeps ticks from changing the record and the buttons while the cancellation is under way.
    PausePoll(true);
    const RESULT64 result = RunAsync(m_cancelButton);
    // Polling resumes whatever the result. After a failed cancellation it follows the upload
    // further; after a successful one it fetches the new state.
    PausePoll(false);
    if (ResultKind(result) == 0) {
        // Swaps the buttons without SetIdle, because m_record still holds the state from before
        // the cancellation. OK is enabled by the next poll that finds an ended state.
        m_cancelButton->hide();
        m_uploadButton->show();
    } else {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(result, this);
    }
}

// The job that RunAsync hands over. It touches the manager and no widget, since Qt widgets may be
// used only from the GUI thread.
RESULT64 CPushInstallSettings::CancelUploadWorker()
{
    if (!m_deployMgr) {
        return HVK_RAISE(KIND_FAILED);
    }
    return m_deployMgr->CancelUpload(kEditionCode);
}

// The job is the same for each caller; the argument only selects the button that indicates the
// wait.
RESULT64 CPushInstallSettings::RunAsync(CQFSyncObj* waitIndicator)
{
    return RunAsynExec(waitIndicator, QString(), &m_executors, this, &CPushInstallSettings::CancelUploadWorker);
}

RESULT64 CPushInstallSettings::ConfirmCancelUpload()
{
    // Goes by the last poll and does not ask the manager again, so an upload that ended a moment
    // ago may still count as running.
    if (m_record.State != SETUP_STATE_RUNNING) {
        return 0;
    }
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    const int answer = shared->ShowMsgBox(
        1, tr("The installation package is being uploaded. Are you sure you want to cancel this operation?"), this,
        QString(), BTN_YES | BTN_NO, QString());
    // Tests for the yes bit, so any other answer keeps the upload going.
    if (!(answer & BTN_YES)) {
        return kKeepUploading;
    }
    PausePoll(true);
    return RunAsync(GetBtn(BTN_CANCEL));
}

bool CPushInstallSettings::proceedBtnClicked(int id)
{
    COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
    // No question about an upload is needed here, because SetIdle disables OK while one runs. A
    // failed save returns false, so the entries are not lost.
    if (id == BTN_OK) {
        const RESULT64 result = SaveSettings();
        if (ResultKind(result) != 0) {
            shared->ShowError(result, this);
            return false;
        }
        return true;
    }
    if (id == BTN_CANCEL) {
        const RESULT64 result = ConfirmCancelUpload();
        if (ResultKind(result) == 0) {
            return true;
        }
        // The user's choice to keep uploading travels as a result with a nonzero kind, so it has
        // to be told apart from a real failure to avoid an error box.
        if (result != kKeepUploading) {
            shared->ShowError(result, this);
        }
        return false;
    }
    return true;
}

// Asks the same question as BTN_CANCEL. The base class gets the close only if nothing runs or the
// cancellation succeeded.
void CPushInstallSettings::OnClose()
{
    const RESULT64 result = ConfirmCancelUpload();
    if (ResultKind(result) == 0) {
        CQFPopWnd::OnClose();
        return;
    }
    if (result != kKeepUploading) {
        COvAutoPtr<CUIPublic> shared(CUIPublic::GetInstance());
        shared->ShowError(result, this);
    }
}

// Setting the text from code moves no focus and so does not lead here, which is why LoadSettings
// updates the hint itself.
void CPushInstallSettings::slotEditFinished() { m_installTo->setText(InstallToText(m_pathEdit->text())); }

bool CPushInstallSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint) {
        return CQFPopWnd::eventFilter(watched, event);
    }
    if (watched == m_hintPanel) {
        QPainter painter(m_hintPanel);
        painter.fillRect(m_hintPanel->rect(), QColor(245, 245, 245));
        // False lets the panel's normal painting continue on top of the grey background.
        return false;
    }
    if (watched == m_packageLabel) {
        PaintPackageLabel();
        // True ends the event here; otherwise QLabel would draw its own text over the custom
        // painting.
        return true;
    }
    return CQFPopWnd::eventFilter(watched, event);
}

// Must run only while the label handles a paint event, as Qt allows a painter on a widget only
// then.
void CPushInstallSettings::PaintPackageLabel()
{
    const UploadProgress record = m_record;
    QPainter painter(m_packageLabel);
    QFont font(QStringLiteral("Segoe UI"));
    painter.setFont(font);
    const QRect rect = m_packageLabel->rect();
    if (record.State == SETUP_STATE_RUNNING) {
        // A one-pixel outline drawn by drawRect extends one pixel past the rectangle's width and
        // height, so the frame is shrunk to keep its right and bottom lines visible.
        const QRect frame = rect.adjusted(0, 0, -1, -1);
        painter.setPen(QColor(161, 161, 161));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
        // The product is formed in 64 bits to avoid overflow. With a frame width of 300 and
        // Process at 50, the bar is 300 * 50 / 100 = 150 pixels wide.
        const int width = static_cast<int>(frame.width() * static_cast<int64_t>(record.Process) / 100);
        painter.fillRect(QRect(frame.left() + 1, frame.top() + 1, width, frame.height() - 1), QColor(82, 177, 181));
        return;
    }
    painter.fillRect(rect, Qt::white);
    if (record.State == SETUP_STATE_FAILED) {
        painter.setPen(Qt::red);
        painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, tr("Upload Failed"));
        return;
    }
    const QString source = record.State == SETUP_STATE_SUCCEEDED
                               ? PackageText(FieldText(record.FileName), FieldText(record.Time))
                               : m_packageLabel->text();
    // Shortened before the parts are swapped, so the cut falls on the end of the name and not on
    // the date: "DAY longname.exe" may become "DAY longn…" and is drawn as "longn… DAY". Text
    // without a blank is drawn unswapped.
    const QString elided = painter.fontMetrics().elidedText(source, Qt::ElideRight, rect.width());
    const int blank = elided.indexOf(QLatin1Char(' '));
    // The file name first, so the date stays visible beside it.
    const QString shown = blank < 0 ? elided : elided.mid(blank + 1) + QLatin1Char(' ') + elided.left(blank);
    painter.setPen(Qt::gray);
    painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter, shown);
}
