// The GUI harness gives input as a person does and shows windows as the console does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "facelib/QFServices.h"
#include "hvktest/GuiTest.h"

namespace {

// A shown window with a check box and a line edit, the targets of the input tests. The layout
// makes both children of window, which deletes them, so the two pointers are valid only as long as
// the Host.
struct Host {
    Host()
    {
        auto* layout = new QVBoxLayout(&window);
        box = new QCheckBox(QStringLiteral("Take me"));
        edit = new QLineEdit();
        layout->addWidget(box);
        layout->addWidget(edit);
        window.show();
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // On the indicator: a box wider than its text takes clicks on its text only.
    QPoint Indicator() const { return QPoint(6, box->height() / 2); }
    QWidget window;
    QCheckBox* box = nullptr;
    QLineEdit* edit = nullptr;
};

TEST(WindowSystemInput, AWindowUnderAModalOneGetsNothing)
{
    Host host;
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    // The modal window has to be up before the input is sent, or the host would not be blocked
    // yet.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));

    hvktest::UserClick(host.box, host.Indicator());
    hvktest::UserType(host.edit, "typed");
    EXPECT_FALSE(host.box->isChecked());
    EXPECT_TRUE(host.edit->text().isEmpty());

    // The same widget takes the input once the modal window has gone.
    modal.hide();
    hvktest::UserClick(host.box, host.Indicator());
    hvktest::UserType(host.edit, "typed");
    EXPECT_TRUE(host.box->isChecked());
    EXPECT_EQ(host.edit->text(), "typed");
}

TEST(WindowSystemInput, KeysGoToTheFocusOfTheWindow)
{
    Host host;
    // The bytes c3 a9 are one character in UTF-8, so the single Backspace below removes both and
    // leaves "ab".
    hvktest::UserType(host.edit, QString::fromUtf8("ab\xc3\xa9"));
    EXPECT_EQ(host.edit->text(), QString::fromUtf8("ab\xc3\xa9"));
    hvktest::UserKey(host.box, Qt::Key_Backspace);  // the box's window: the edit has its focus
    EXPECT_EQ(host.edit->text(), "ab");
}

TEST(ConsoleLook, TheConsoleStyleSheetIsApplied)
{
    const QString sheet = qApp->styleSheet();
    // startsWith pins the order too: the font rule comes first and the rest of the sheet after it.
    EXPECT_TRUE(sheet.startsWith("*{font-size:12px;font-family:\"DejaVu Sans\";}")) << sheet.left(80).toStdString();
    EXPECT_TRUE(sheet.contains("QPushButton:disabled")) << "StyleSheet.css follows the font line";
}

TEST(RealFileDialogs, APersonTypesANameAndPressesEnter)
{
    const QString folder = QDir::homePath();
    // The handler is set beforehand because GetSaveFileName returns only when the dialog is done,
    // so nothing after that call could operate it.
    hvktest::OnNextFileDialog([](QFileDialog* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        hvktest::UserClick(name);
        // Ctrl+A selects any name already in the field, so that the typed one replaces it instead
        // of being added to it.
        hvktest::UserKey(name, Qt::Key_A, Qt::ControlModifier);
        hvktest::UserType(name, "notes.txt");
        hvktest::UserKey(name, Qt::Key_Return);
    });
    const QString path =
        QFServices::FileDialogs()->GetSaveFileName(nullptr, QStringLiteral("Save notes"), folder, "Text (*.txt)");
    // Only the bare name was typed; the folder in front of it comes from the one passed to
    // GetSaveFileName.
    EXPECT_EQ(path, folder + "/notes.txt");
    EXPECT_EQ(hvktest::FileDialogCaptions(), QStringList({"Save notes"}));
}

}  // namespace
