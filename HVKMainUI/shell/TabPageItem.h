// One header and its page: a group of items shows exactly one page at a time and reports
// the header the user chose. The owner puts each item's label into its header area and its
// page into its page area; the item widget itself is never shown.
#pragma once

#include <QList>
#include <QWidget>

class CFoucsLabel;

class CTabPageItem : public QWidget {
    Q_OBJECT
public:
    explicit CTabPageItem(int labelHeight, QWidget* parent = nullptr);
    ~CTabPageItem() override;

    // Keeps the page (not owned) and makes the header (strip on the left, 10 pixels from the
    // text); a second call only sets the header's text.
    void Init(const QString& text, QWidget* page);
    CFoucsLabel* GetLabel() const { return m_label; }
    QWidget* GetPage() const { return m_page; }
    void SetText(const QString& text);
    // All items of the group in header order, this one included (not owned).
    void SetGroup(const QList<CTabPageItem*>& group);
    // Shows this item's page, hides the others and focuses this header.
    void Select();
    bool IsSelected() const;

signals:
    void sigCurItemClicked(CTabPageItem* pItem);

public slots:
    void OnFocusChanged(CFoucsLabel* label);

private:
    CFoucsLabel* m_label = nullptr;
    QWidget* m_page = nullptr;
    int m_labelHeight;
    QList<CTabPageItem*> m_group;
};
