// The context menu of a page list: one entry per operation bit of a mask, in the fixed order
// of the operation table. On the Groups page "Deploy Task" is the choice of tasks; with a
// group id "Add to Group" is the choice of the other static groups.
#pragma once

#include <QString>

#include "facelib/QFMenu.h"

class QAction;

class CRightMenu : public CQFMenu {
    Q_OBJECT
public:
    CRightMenu(int opMask, int pageKind, const QString& groupId, QWidget* parent);
    ~CRightMenu() override;

    // Appends one entry per set bit of the mask; bits outside the table add nothing.
    void Build(int opMask);
    // Removes every entry, then builds the mask.
    void Rebuild(int opMask);
    // Takes effect at the next build.
    void SetGroupId(const QString& groupId);
    QString GetGroupId() const { return m_groupId; }
    int GetPageKind() const { return m_pageKind; }
    // Appends the entry of one bit.
    void AddItem(const QString& text, int bit);

    // The operation an entry stands for: an entry whose data is a one-entry map gives (its
    // key as a decimal number, its value); any other gives (its data as a number, empty).
    static void ChoiceOf(const QAction* action, int* op, QString* text);

private:
    QString m_groupId;
    int m_pageKind;
};
