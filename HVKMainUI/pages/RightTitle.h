// The bar at the top of every right-hand page: the caption and description of the current
// list on the left, one tool button per operation bit on the right. A page makes the buttons
// of every operation it can offer once and shows the buttons of its list whatever is
// selected, each enabled while its operation can act (ShowOperations): a button that came
// and went with the selection moved the others under the pointer. Buttons whose texts do not
// fit show their pictures alone; those that do not fit even so are hidden behind a shrink
// button that drops down a menu of them.
#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

class QAction;
class QHBoxLayout;
class CQFBox;
class CQFImageButton;
class CQFLabel;
class CQFMenu;
class CQFToolButton;

class CRightTitle : public QWidget {
    Q_OBJECT
public:
    CRightTitle();
    ~CRightTitle() override;

    // Builds the bar and the buttons of the mask; a derived title calls it once.
    virtual void Init(int opMask);
    // Fits the shown buttons into the area's width: when the row with their texts is wider than
    // the area, every button shows its picture alone (its text in its tool tip); what still does
    // not fit goes to the drop-down: the buttons of SetOverflowFirst's mask first, then the
    // others, each from the end of the row.
    virtual void LayoutToolBtns(QSize area);
    // The buttons that give way first when the row is too narrow (the rest keep their places).
    void SetOverflowFirst(int mask) { m_overflowFirst = mask; }

    void SetCaption(const QString& title, const QString& description);
    // Shows the buttons of the mask, hides the others, and refits from the event loop.
    void SetOperationMask(int mask);
    int GetOperationMask() const { return m_mask; }
    // Shows the buttons of shown in their places, and enables those of allowed (the others of
    // shown are disabled).
    void ShowOperations(int shown, int allowed);
    // disable true: exactly the buttons of the mask end disabled; false: enables them.
    void SetToolBtnsDisabled(int mask, bool disable);
    // The first button made for the bit, or null.
    CQFToolButton* GetToolBtn(int bit) const;
    // The buttons whose id shares a bit with the current mask, in creation order.
    QList<CQFToolButton*> GetVisibleToolBtns() const;
    // Makes one button (null before the bar is built).
    CQFToolButton* AddToolBtn(const QStringList& pictures, const QString& text, int bit, const QString& toolTip);

    // The drop-down of the hidden buttons (the caller owns it) and the picture an entry shows.
    CQFMenu* BuildOverflowMenu();
    static QString OverflowPicture(const CQFToolButton* button);

    CQFImageButton* ShrinkButton() const { return m_shrinkBtn; }
    QList<CQFToolButton*> OverflowButtons() const { return m_overflow; }
    CQFLabel* CaptionLabel() const { return m_caption; }
    CQFLabel* DescriptionLabel() const { return m_description; }
    CQFBox* ButtonBox() const { return m_box; }
    // The row of the tool buttons (null before Init).
    QHBoxLayout* ButtonRow() const { return m_buttonRow; }
    int ToolButtonCount() const { return m_buttons.size(); }

signals:
    void sigTitleBtnClicked(int iBtnID, const QString& strData);
    void sigSpaceRegionClicked();

public slots:
    void on_toolbtn_clicked(int iBtnID);
    void on_shrinkbtn_clicked(int);
    void on_menu_clicked(QAction* pAct);
    void doRefreshToolBtns();

protected:
    // The button row is fitted again whenever its area changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateToolBtns(int opMask);
    void CreateShrinkBtn();

    QHBoxLayout* m_buttonRow = nullptr;
    QHBoxLayout* m_barLayout = nullptr;
    QList<QPair<int, CQFToolButton*>> m_buttons;
    CQFLabel* m_caption = nullptr;
    CQFLabel* m_description = nullptr;
    CQFImageButton* m_shrinkBtn = nullptr;
    CQFBox* m_box = nullptr;
    QList<CQFToolButton*> m_candidates;
    QList<CQFToolButton*> m_overflow;
    int m_mask = 0;
    int m_overflowFirst = 0;
};

// The Groups page's title: every operation of the Groups page; those of the default group and
// of a selection in it shown.
class CGroupTitle : public CRightTitle {
    Q_OBJECT
public:
    CGroupTitle();
};
