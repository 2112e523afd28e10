// The list base's merge (RefreshChanged) of N cached rows into a list that already shows
// them, every row updated in place, against filling a fresh QTreeWidget with the same rows,
// in the same run; N = 1,000 and 5,000.
//
// This is the list base alone over a test list: no host manager, no task service, no page.
// It states no goal: the Groups page as a user meets it (the real service, the real list
// with its task states and host records) costs more than this, so a ratio here says nothing
// about the page.
//
// Each figure is the median of the rounds. The merge's time covers what the GUI thread does
// once the fetch has ended: taking the cache, the host look-ups, the rows' updates and the
// events processed between rows; the fetch itself runs on the list's worker beforehand.
//
// Usage: bench_pages [rounds]   (default 5; runs offscreen unless QT_QPA_PLATFORM says else)
#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ListDetail.h"
#include "PageFakes.h"
#include "facelib/Util.h"

using namespace pagetest;
using Clock = std::chrono::steady_clock;

namespace {

QList<_HOST_INFO_DATA> Rows(int count, int round)
{
    QList<_HOST_INFO_DATA> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        rows << HostRecord(QString("%1").arg(i, 8, 10, QChar('0')), QString("PC-%1-r%2").arg(i).arg(round),
                           static_cast<uint32_t>(i % 3 == 0 ? HOST_STATE_NOT_CONNECTED : HOST_STATE_NORMAL));
    }
    return rows;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// One merge in which every shown row is updated; milliseconds.
double TimeMerge(ServicesScope& services, TestList& list, int count, int round)
{
    const QList<_HOST_INFO_DATA> rows = Rows(count, round);
    for (const _HOST_INFO_DATA& row : rows)
        services.nodeMgr.hosts.insert(QString::fromUtf16(row.HOSTID), row);
    list.SetRows(rows);
    list.RefreshChanged(false);   // starts the fetch
    list.WaitFetchIdle();
    const Clock::time_point start = Clock::now();
    list.RefreshChanged(false);
    const double ms = Ms(start);
    if (list.topLevelItemCount() != count || list.topLevelItem(0)->text(0).indexOf(QString("-r%1").arg(round)) < 0) {
        std::fprintf(stderr, "bench_pages: the merge did not update the rows\n");
        std::exit(1);
    }
    return ms;
}

// Filling a fresh, shown tree with the same rows and data; milliseconds.
double TimeRawFill(int count, int round)
{
    const QList<_HOST_INFO_DATA> rows = Rows(count, round);
    QTreeWidget tree;
    tree.setColumnCount(2);
    tree.resize(800, 600);
    tree.show();
    QApplication::processEvents();
    const Clock::time_point start = Clock::now();
    for (const _HOST_INFO_DATA& record : rows) {
        auto* row = new QTreeWidgetItem(&tree, 0);
        row->setData(0, LIST_ROLE_NETSTATE, static_cast<int>(record.netstate));
        row->setText(0, QString::fromUtf16(record.ComputerName));
        row->setData(0, LIST_ROLE_PICTURE, CListDetail::StateIconPath(record.netstate));
        row->setData(0, LIST_ROLE_ID, QString::fromUtf16(record.HOSTID));
        row->setText(1, QStringLiteral("filled"));
    }
    QApplication::processEvents();
    return Ms(start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::printf("%8s %14s %14s %8s\n", "rows", "merge ms", "raw fill ms", "ratio");
    for (int count : {1000, 5000}) {
        ServicesScope services;
        auto* list = new TestList(0, "0");
        list->Initialize(nullptr);
        list->resize(800, 600);
        list->show();
        TimeMerge(services, *list, count, 0);   // the rows appear
        std::vector<double> merges;
        std::vector<double> fills;
        for (int round = 1; round <= rounds; ++round) {
            merges.push_back(TimeMerge(services, *list, count, round));
            fills.push_back(TimeRawFill(count, round));
        }
        list->hide();
        list->Release();
        const double merge = Median(merges);
        const double fill = Median(fills);
        const double ratio = merge / fill;
        std::printf("%8d %14.2f %14.2f %8.2f\n", count, merge, fill, ratio);
    }
    std::printf("the list base alone over a test list: no goal, this is not the Groups page\n");
    return 0;
}
