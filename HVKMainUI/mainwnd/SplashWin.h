// The splash window shown while the console binds its plug-ins: the background picture, the
// logo and the lettering sliding towards each other, then the loading animation. It is the
// wait indicator of the binding's executor, so it animates while the binding runs.
#pragma once

#include <QTimer>
#include <QWidget>

#include "facelib/QFSyncObj.h"

class QLabel;
class QMovie;

class CSplashWin : public QWidget, public CQFSyncObj {
    Q_OBJECT
public:
    explicit CSplashWin(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSplashWin() override;

    int SlideOffset() const { return m_offset; }
    QLabel* LoadingLabel() const { return m_loading; }
    QWidget* ContentPanel() const { return m_content; }
    const QTimer& SlideTimer() const { return m_timer; }

public slots:
    void onTimeout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    QLabel* m_loading = nullptr;
    QWidget* m_content = nullptr;
    int m_offset = 0;
    QPixmap* m_background = nullptr;
    QMovie* m_movie = nullptr;
};
