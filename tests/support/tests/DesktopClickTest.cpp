// Clicks through the X server (hvktest::DesktopClick) under an X server of the test's own:
// a click that lands where its widget no longer lies is given again at its new place, as on
// a busy machine a layout that changed after the point was worked out moves the widget.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include "hvktest/GuiTest.h"

namespace {

TEST(DesktopClick, AWidgetThatMovesAfterThePointWasTakenStillGetsTheClick)
{
    if (!hvktest::DesktopRun()) {
        GTEST_SKIP() << "driven through the X server under Xvfb";
    }
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* banner = new QLabel(QStringLiteral("A banner that goes"));
    banner->setFixedHeight(120);
    auto* button = new QPushButton(QStringLiteral("New..."));
    layout->addWidget(banner);
    layout->addWidget(button);
    layout->addStretch(1);
    window.resize(300, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    // The banner goes on the next turn of the event loop, as a row's section title goes on a
    // timer after the row was deleted: the button moves up while the click is on its way.
    QTimer::singleShot(0, banner, &QWidget::hide);
    ASSERT_TRUE(hvktest::DesktopClick(button));
    EXPECT_TRUE(hvktest::ProcessUntil([&] { return clicks == 1; }, hvktest::kAnswerMs)) << "the click was lost";
    EXPECT_EQ(clicks, 1);
}

}  // namespace
