// The painted buttons of the left navigation. CAddBtn is the dashed "NEW GROUP" / "NEW TASK"
// button (also the add button of the empty pages); CExpandBtn is the header of a section:
// its state picture, its caption and on the right the expand arrow or, while a page works
// for that section, the wait animation (the button is the section's wait indicator).
//
// Both paint with a state index 0 to 3 into their colour lists: the pointer state of the
// button, 1 when it is checked and enabled, 2 when a CExpandBtn's section is selected, 3
// when it is disabled.
#pragma once

#include <QStringList>

#include "facelib/QFButtons.h"

class CAddBtn : public CQFPushBtn {
    Q_OBJECT
public:
    // The console's style sheet gives every push button a small minimum height, which a
    // layout would take as this button's size: it keeps its own.
    QSize sizeHint() const override;
    explicit CAddBtn(QWidget* parent = nullptr);
    CAddBtn(const QString& text, QWidget* parent = nullptr);

    // The icon from a picture file at the picture's size; an empty or unreadable path
    // leaves the button without an icon.
    void SetIconFile(const QString& path);
    // The pixel size of the caption's font (16 after construction).
    void SetFontPixelSize(int pixelSize);
    // The same, under the name the pages use.
    void SetTextPixelSize(int pixelSize) { SetFontPixelSize(pixelSize); }
    int FontPixelSize() const { return m_fontPixelSize; }
    // The state index the button paints with now.
    int PaintIndex() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplyLook();

    int m_fontPixelSize = 16;
};

class CExpandBtn : public CQFWaitBtn {
    Q_OBJECT
public:
    // The console's style sheet gives every push button a small minimum height, which a
    // layout would take as this button's size: it keeps its own.
    QSize sizeHint() const override;
    // statePictures: full paths, one per state index (a shorter list repeats the first).
    CExpandBtn(const QString& text, const QStringList& statePictures, QWidget* parent = nullptr);

    void SetExpandable(bool expandable);
    void SetExpanded(bool expanded);
    void SetSelected(bool selected);
    // True only when the section can expand and is expanded.
    bool IsExpanded() const { return m_expandable && m_expanded; }
    bool IsExpandable() const { return m_expandable; }
    bool IsSelected() const { return m_selected; }
    int PaintIndex() const;

    // Where the arrow is drawn (its right edge 10 pixels inside the button's).
    QRect ArrowRect() const;

public slots:
    void onExpand();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_expandable = true;
    QStringList m_statePictures;
    bool m_expanded = false;
    bool m_selected = false;
};
