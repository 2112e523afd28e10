// The walk's own check that every mouse gesture the program listens to has a key with its
// effect, on small windows: a list whose press switches the page, a list whose double click
// opens a window, a control of the program's own whose click switches the page. Each made for
// the mouse only is named with what it sets off; the same made for keys as well is not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "KeyboardWalk.h"
#include "MouseEffects.h"
#include "facelib/QFButtons.h"
#include "facelib/QFItemViews.h"
#include "facelib/QFViewKeys.h"
#include "hvktest/GuiTest.h"

namespace {

// What the gestures reach: a page switch of the window, and a window opened.
class Pages : public QObject {
    Q_OBJECT
public:
    void Switch(const QString& to) { emit switchPage(to); }
    void OpenDetail()
    {
        detail = std::make_unique<QDialog>();
        detail->setObjectName(QStringLiteral("detail"));
        detail->resize(120, 80);
        detail->show();
    }
    std::unique_ptr<QDialog> detail;

signals:
    void switchPage(QString to);
};

QTreeWidget* Rows(const QString& name)
{
    auto* list = new CQFTreeWidget();
    list->setObjectName(name);
    list->setHeaderHidden(true);
    for (const char* text : {"Lab", "Office", "Store"}) {
        list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromLatin1(text)}));
    }
    list->setCurrentItem(list->topLevelItem(0));
    return list;
}

// A square that switches the page on a click of its own handler; for keys, on Space too.
class PageBox : public QWidget {
public:
    PageBox(Pages* pages, bool keys) : m_pages(pages)
    {
        setObjectName(QStringLiteral("pageBox"));
        setFixedSize(40, 24);
        setFocusPolicy(Qt::StrongFocus);
        m_keys = keys;
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { m_pages->Switch(QStringLiteral("box")); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (m_keys && event->key() == Qt::Key_Space) {
            m_pages->Switch(QStringLiteral("box"));
        } else {
            QWidget::keyPressEvent(event);
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), hasFocus() ? Qt::darkGray : Qt::lightGray);
    }

private:
    Pages* m_pages;
    bool m_keys = false;
};

struct Case {
    const char* name;
    const char* named;  // what the fault names: the control, its signal and the effect
    std::function<QWidget*(Pages*, bool keys)> make;
};

const Case kCases[] = {
    {"a list whose press switches the page", "a press on a row of CQFTreeWidget#pressList (itemPressed) sets off "
                                             "Pages::switchPage",
     [](Pages* pages, bool keys) -> QWidget* {
         QTreeWidget* list = Rows(QStringLiteral("pressList"));
         QObject::connect(list, &QTreeWidget::itemPressed, pages,
                          [pages](QTreeWidgetItem* row) { pages->Switch(row->text(0)); });
         if (keys) {
             QObject::connect(list, &QTreeWidget::currentItemChanged, pages,
                              [pages](QTreeWidgetItem* row) { pages->Switch(row ? row->text(0) : QString()); });
         }
         return list;
     }},
    {"a list whose double click opens a window", "a double click on a row of CQFTreeWidget#openList "
                                                 "(itemDoubleClicked) sets off window QDialog#detail opened",
     [](Pages* pages, bool keys) -> QWidget* {
         QTreeWidget* list = Rows(QStringLiteral("openList"));
         QObject::connect(list, &QTreeWidget::itemDoubleClicked, pages, [pages] { pages->OpenDetail(); });
         if (keys) {
             QObject::connect(list, &QTreeWidget::itemActivated, pages, [pages](QTreeWidgetItem*, int) {
                 if (!pages->detail || !pages->detail->isVisible()) {
                     pages->OpenDetail();
                 }
             });
         }
         return list;
     }},
    {"a control whose own click switches the page", "a click on QWidget#pageBox sets off Pages::switchPage",
     [](Pages* pages, bool keys) -> QWidget* { return new PageBox(pages, keys); }},
};

// The faults the walk finds in a window of a field, the control and a button.
QStringList FaultsOf(const Case& c, bool keys)
{
    Pages pages;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(c.make(&pages, keys));
    layout->addWidget(new CQFPushBtn(QStringLiteral("OK"), &window));
    window.resize(360, 300);
    window.show();
    window.activateWindow();
    if (!hvktest::ProcessUntil([&] { return window.isActiveWindow(); }, hvktest::kAnswerMs)) {
        ADD_FAILURE() << "the window never took the keyboard";
        return {};
    }
    field->setFocus(Qt::TabFocusReason);
    const keywalk::Round round = keywalk::GoRound(&window, false, 10, QStringLiteral("mouse-effects"));
    EXPECT_TRUE(round.fault.isEmpty()) << round.fault.toStdString();
    return keywalk::KeysWithoutMouseEffects(&window, round.stops);
}

}  // namespace

TEST(MouseEffectsWalk, AGestureWithoutAKeyIsNamedAndTheSameWithItsKeyIsNot)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const QStringList faults = FaultsOf(c, false);
        EXPECT_TRUE(faults.join(QLatin1Char('\n')).contains(QLatin1String(c.named)))
            << "not named: " << faults.join(QStringLiteral("; ")).toStdString();
        const QStringList mended = FaultsOf(c, true);
        EXPECT_TRUE(mended.isEmpty()) << mended.join(QStringLiteral("; ")).toStdString();
    }
}

#include "MouseEffectsTest.moc"
