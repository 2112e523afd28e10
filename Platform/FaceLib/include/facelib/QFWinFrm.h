// The frameless window every console pop-up is built on: a title band of its own (title,
// title-bar buttons by bit), a content box, and a one-pixel border. The title band drags
// the window.
#pragma once

#include <QColor>
#include <QDialog>
#include <QMap>
#include <QPoint>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

class CQFWinFrm : public QDialog {
    Q_OBJECT
public:
    // Title-bar buttons, by bit.
    enum TitleButton { TITLE_BTN_HELP = 0x1, TITLE_BTN_MENU = 0x2, TITLE_BTN_MIN = 0x4, TITLE_BTN_CLOSE = 0x8 };

    explicit CQFWinFrm(QWidget* parent = nullptr);
    ~CQFWinFrm() override;

    void SetWindowTitle(const QString& title);
    QString GetWindowTitle() const;
    void SetTitleBg(const QColor& colour);
    // Shows or hides the title-bar buttons of the mask (all hidden at first).
    void ShowTitleBtn(int mask, bool show);
    void EnableTitleBtn(int mask, bool enable);
    // The title-bar button of one bit, or null.
    QToolButton* GetTitleBtn(int id) const;
    // 0 hides the title band.
    void SetTitleHeight(int height);

    // Adds to the content box, top to bottom: expand takes a share of spare height, fill
    // lets the widget grow into its share (else it keeps its own height at the top of it),
    // padding is free space above and below.
    void AppendContent(QWidget* widget, bool expand = true, bool fill = true, int padding = 0);
    void AppendContent(QLayout* layout, bool expand = true);
    // Margins of the content box: left, top, right, bottom.
    void SetMainBoxBorder(int left, int top, int right, int bottom);

    QWidget* TitleBar() const { return m_titleBar; }
    QWidget* ContentArea() const { return m_content; }

signals:
    // A title-bar button other than close and minimise was clicked (its bit).
    void sigTitleBtnClicked(int id);

protected:
    // The title-bar close button, the window system's close and Esc come here.
    virtual void OnClose();

    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Between the content box and the bottom edge (the pop-up's button bar).
    QVBoxLayout* FrameLayout() const { return m_frameLayout; }

private:
    void OnTitleButton(int id);

    QVBoxLayout* m_frameLayout = nullptr;
    QWidget* m_titleBar = nullptr;
    QLabel* m_titleText = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    QMap<int, QToolButton*> m_titleButtons;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_mainBox = nullptr;
    QColor m_titleBg;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
