// Every window that opens with a name in its name field (one it suggests, the one remembered,
// the name being edited) opens in that field, and what is typed replaces the name instead of
// being appended to it: at once, after Tab away and Shift+Tab back, and after a click into it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <memory>

#include "ComputerAddWnd.h"
#include "GroupAddWnd.h"
#include "AddTaskWnd.h"
#include "PagesOverFakes.h"
#include "facelib/QFInputs.h"
#include "facelib/QFPopWnd.h"
#include "facelib/Util.h"
#include "hvktest/GuiTest.h"

using namespace pagestest;

namespace {

const QString kEditedTask = QStringLiteral("6B1F3A52-0C4D-4E8F-9A0B-1C2D3E4F5A6B");

struct NameWindow {
    const char* name;
    std::function<CQFPopWnd*()> open;
    // The widget that takes the focus, and its line edit.
    std::function<QWidget*(CQFPopWnd*)> field;
    std::function<QLineEdit*(CQFPopWnd*)> edit;
    QString opensWith;   // empty: any name, as long as there is one
};

class SuggestedNames : public PagesOverFakes {};

}  // namespace

TEST_F(SuggestedNames, TypingReplacesTheNameAWindowOpensWith)
{
    fakes->task.details[kEditedTask] = QString::fromUtf8(R"({"id": "6B1F3A52-0C4D-4E8F-9A0B-1C2D3E4F5A6B",
        "name": "Weekly", "storaage": {"path": "C:\\", "type": false},
        "source": {"backuptype": 1, "backupsinglemachine": 0, "backupcontent": ["System"]}})");
    Util::writeIni("AddComputer", "Account", QStringList{"TARGET1"}, "userconfig");
    auto groupName = [](CQFPopWnd* w) -> QLineEdit* { return static_cast<CGroupAddWnd*>(w)->NameField(); };
    auto taskName = [](CQFPopWnd* w) -> QLineEdit* { return static_cast<CAddTaskWnd*>(w)->NameField(); };
    const NameWindow windows[] = {
        {"Add group", [] { return new CGroupAddWnd(static_cast<QWidget*>(nullptr)); }, groupName, groupName, QString()},
        {"Edit Group", [] { return new CGroupAddWnd(3u, nullptr); }, groupName, groupName, "Lab"},
        {"Add computer", [] { return new CComputerAddWnd(static_cast<QWidget*>(nullptr)); },
         [](CQFPopWnd* w) -> QWidget* { return static_cast<CComputerAddWnd*>(w)->NameField(); },
         [](CQFPopWnd* w) { return static_cast<CComputerAddWnd*>(w)->NameField()->lineEdit(); }, "TARGET1"},
        {"New task", [] { return new CAddTaskWnd(QString(), nullptr, QString(), QString(), 0); }, taskName, taskName,
         QString()},
        {"New task of one computer",
         [] { return new CAddTaskWnd(QString(), nullptr, QStringLiteral("H1"), QStringLiteral("PC-H1"), 0); },
         taskName, taskName, QString()},
        {"Edit task", [] { return new CAddTaskWnd(kEditedTask, nullptr, QString(), QString(), 0); }, taskName,
         taskName, "Weekly"},
    };
    for (const NameWindow& w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<CQFPopWnd> window(w.open());
        QString opened, atOnce, afterShiftTab, afterClick;
        hvktest::OnNextModal([&](CQFPopWnd* popup) {
            QWidget* field = w.field(popup);
            QLineEdit* edit = w.edit(popup);
            opened = edit->text();
            // Once the window has the keyboard, its focus is in the name.
            EXPECT_TRUE(hvktest::ProcessUntil(
                [&] {
                    QWidget* focus = QApplication::focusWidget();
                    return focus && focus->window() == popup;
                },
                hvktest::kAnswerMs));
            const bool opensInTheName = field->hasFocus();
            EXPECT_TRUE(opensInTheName) << "the window opens in its name";
            // As it opens: in its name, the name selected.
            hvktest::SaveScreenshot(popup, QStringLiteral("suggested-name-%1").arg(QString::fromLatin1(w.name)
                                                                                       .toLower()
                                                                                       .replace(' ', '-')));
            if (opensInTheName) {
                hvktest::UserType(field, QStringLiteral("Typed"));
                atOnce = edit->text();
                // Away with Tab and back with Shift+Tab.
                hvktest::UserKey(field, Qt::Key_Tab);
                hvktest::UserKey(popup, Qt::Key_Backtab, Qt::ShiftModifier);
                if (field->hasFocus()) {
                    hvktest::UserType(field, QStringLiteral("Again"));
                    afterShiftTab = edit->text();
                }
                // Away again, then a click at the end of the name, as a person clicks into a field.
                hvktest::UserKey(field, Qt::Key_Tab);
                hvktest::UserClick(edit, QPoint(edit->width() - 10, edit->height() / 2));
                hvktest::ProcessPosted();
                hvktest::UserType(field, QStringLiteral("Clicked"));
                afterClick = edit->text();
            }
            popup->SetResult(CQFPopWnd::BTN_CANCEL);
            popup->UnRun();
        });
        window->Run();
        EXPECT_FALSE(opened.isEmpty()) << "the window opens with a name";
        if (!w.opensWith.isEmpty()) {
            EXPECT_EQ(opened, w.opensWith);
        }
        EXPECT_EQ(atOnce, QStringLiteral("Typed"));
        EXPECT_EQ(afterShiftTab, QStringLiteral("Again"));
        EXPECT_EQ(afterClick, QStringLiteral("Clicked"));
    }
}
