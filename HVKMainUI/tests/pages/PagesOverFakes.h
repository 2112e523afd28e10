// The three right-hand pages in their container as the console shows them, over the console's
// fakes: the Groups and Tasks pages over the fake host manager and task interface, the Logs page
// over a scripted log service. Three computers PC-H1..PC-H3 (ids H1..H3) in the default group
// (0) and in the static group Lab (3), a static group Office (4), the task Nightly deployed on
// all three, and three log entries (ids 1..3, tasks Task-A..Task-C, the newest listed first).
// What the pages ask of the shell is recorded: boxes, errors, the task wizard's runs.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "ScriptedLog.h"
#include "TaskFakes.h"
#include "facelib/QFSyncObj.h"

class CPageList;
class CRightBase;
class CRightContent;
class CRightTitle;
class QAbstractItemView;
class QModelIndex;
class QWidget;

// Texts as gtest prints them in a failure.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QRect& place, std::ostream* out)
{
    *out << place.width() << 'x' << place.height() << '+' << place.left() << '+' << place.top();
}
QT_END_NAMESPACE

namespace pagestest {

extern const QString kTask;   // the id of the task Nightly

struct WizardRun {
    QString taskId;
    QString hostId;
};

class PagesOverFakes : public ::testing::Test {
protected:
    std::unique_ptr<tasktest::Bound> fakes;
    ScriptedLog log;
    int boxAnswer = 4;   // what every box of the page services answers (OK)
    int boxes = 0;
    std::vector<RESULT64> errors;
    std::vector<WizardRun> wizards;
    CQFSyncObj wait;
    QWidget* window = nullptr;
    CRightContent* content = nullptr;

    void SetUp() override;
    void TearDown() override;

    // Shows the page's item in the container (in its window) and waits until the list
    // shows its rows.
    void Show(int kind, const QString& item, int rows);
    CRightBase* Page(int kind) const;
    CPageList* List(int kind) const;
    // The calls of the fakes that begin with the prefix, without it.
    QStringList NodeCalls(const std::string& prefix);
    QStringList TaskCalls(const std::string& prefix);
    QStringList LogCalls(const std::string& prefix);
};

// Where a row of a view is pressed: the middle of its first cell, in the viewport.
QPoint RowPoint(QAbstractItemView* view, const QModelIndex& index);
// The buttons of the title bar in their places, by operation bit: the place in the window's
// coordinates (empty when hidden) and whether it is enabled.
struct ButtonPlace {
    QRect place;
    bool enabled = false;
    bool operator==(const ButtonPlace& other) const { return place == other.place && enabled == other.enabled; }
};
std::map<int, ButtonPlace> ButtonPlaces(CRightTitle* title);
// Settles the bar: its places the same before and after the events posted meanwhile.
bool SettledPlaces(CRightTitle* title);

}  // namespace pagestest
