// One group of a computer in the computer detail window: the group's name and a delete
// picture button that reports the row through sigBtnDelete (disabled for a group the
// computer cannot be taken out of, such as a rule group).
#pragma once

#include <QWidget>

#include "interfaces/IUINodeMgr.h"

class CQFImageButton;

class CGroupItem : public QWidget {
    Q_OBJECT
public:
    // Keeps a copy of the whole record; made without a parent.
    CGroupItem(const _Group_Data* group, bool readOnly);
    ~CGroupItem() override;

    // The record given at construction, all of it.
    void GetGroupData(_Group_Data* out) const;
    // The width the row needs (the button, the name at 14 pixels and 2); 0 when it could
    // not be built.
    int GetItemWidth() const { return m_width; }
    CQFImageButton* DeleteButton() const { return m_deleteButton; }

signals:
    void sigBtnDelete(CGroupItem* item);

public slots:
    void on_btn_clicked(int);

private:
    void BuildUi();

    _Group_Data m_group;
    CQFImageButton* m_deleteButton = nullptr;
    int m_width = 0;
    bool m_readOnly;
};
