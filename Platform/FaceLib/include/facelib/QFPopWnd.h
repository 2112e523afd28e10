// The modal pop-up: a frame with a bar of bottom buttons by bit. A button click asks the
// click callback (when one is set: 0 goes on, anything else keeps the window open) and
// then proceedBtnClicked (true closes); a window that closes on a button has that button's
// id as its result. The title-bar close and Esc end the window through OnClose with 0x100.
// The first confirming button added (Confirm, OK, Yes) is the default: Enter in a field
// presses it; a window with confirm buttons of its own marks its own with setDefault.
#pragma once

#include <QMap>
#include <QSize>
#include <atomic>

#include "facelib/QFWinFrm.h"

class CQFWaitBtn;
class QHBoxLayout;

class CQFPopWnd : public CQFWinFrm {
    Q_OBJECT
public:
    // Bottom buttons, by bit; AppendBtn adds them in this order.
    enum ButtonId {
        BTN_CONFIRM = 0x2,
        BTN_OK = 0x4,
        BTN_CANCEL = 0x100,
        BTN_YES = 0x800,
        BTN_NO = 0x1000,
        BTN_ACKNOWLEDGE = 0x2000,
        BTN_CLOSE = 0x4000,
    };
    static constexpr int kAllButtons = BTN_CONFIRM | BTN_OK | BTN_CANCEL | BTN_YES | BTN_NO |
                                       BTN_ACKNOWLEDGE | BTN_CLOSE;
    // The callback of a button click: 0 lets the window go on to close, -1 keeps it open.
    using BtnClickCB = int (*)(int id, void* context);

    explicit CQFPopWnd(QWidget* parent = nullptr);
    ~CQFPopWnd() override;

    // Finishes the frame: the title colour and the close button's place. Safe to call again.
    void Init();

    // A button per bit of the mask, after (Append) or before (Prepend) those there; a bit
    // that already has its button is skipped.
    void AppendBtn(int mask);
    void PrependBtn(int mask);
    CQFWaitBtn* GetBtn(int id) const;
    void ResetBtnText(int id, const QString& text);
    void EnableButton(int id, bool enable);
    void SetBtnClickCB(BtnClickCB callback, void* context);

    // Before the buttons, left in the button bar.
    void PrependWidget(QWidget* widget, bool expand = false, bool fill = false, int padding = 0);
    // 0 hides the button bar.
    void SetBottomHeight(int height);
    // The size stored under key in group of "uiconfig", else the default; fixed.
    void SetWndFixedSize(const QString& key, const QSize& defaultSize,
                         const QString& group = QStringLiteral("window-size"));

    // Shows the window modally; returns the result when it has ended.
    int Run();
    int exec() override;
    // Ends the modal run (the window hides) with the current result.
    virtual void UnRun();
    void SetResult(int result);
    int GetResult() const;
    // True once the window has been asked to end; workers may read it on any thread.
    bool IsEnded() const;

    // A bottom button was clicked and the callback let it go on: true closes with id.
    virtual bool proceedBtnClicked(int id);

signals:
    void sigBtnClicked(int id);

protected:
    void OnClose() override;

private:
    void AddButtons(int mask, bool prepend);
    bool HasDefaultButton() const;
    void OnButtonClicked(int id);

    QWidget* m_bottomBar = nullptr;
    QHBoxLayout* m_prependBox = nullptr;
    QHBoxLayout* m_buttonBox = nullptr;
    QMap<int, CQFWaitBtn*> m_buttons;
    BtnClickCB m_callback = nullptr;
    void* m_callbackContext = nullptr;
    int m_result = 0;
    std::atomic<bool> m_ended{false};
};
