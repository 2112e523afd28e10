// The window "Add Multiple computer": computers are collected into a table (typed in the
// add-computer window, checked in the network browser, or read from a text file), each row
// gets an account (cell by cell, or one row's copied to all), and OK registers every row
// with the console service, one after the other on one worker. Each result appears in the
// row of its own computer as it arrives; afterwards the names whose add failed can be
// exported to a text file.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QVector>
#include <atomic>

#include "EventMutex.h"
#include "facelib/QFBaseSynExecuter.h"
#include "facelib/QFPopWnd.h"
#include "interfaces/IUINodeMgr.h"

class CQFImageButton;
class CQFLabel;
class CQFMenu;
class CQFPushBtn;
class CQFTableWidget;
class CQFToolButton;
class QAction;
class QTableWidgetItem;

// The run's result when no add ran (no host manager, or an empty list).
constexpr RESULT64 MULTIADD_E_NOTHING_ADDED = 0x2080001;
// The result of a row whose password is longer than the service takes.
constexpr RESULT64 MULTIADD_E_PASSWORD_TOO_LONG = MakeResult(0x20a, KIND_BAD_ARGUMENT);

class CMultiComputerAddWnd : public CQFPopWnd {
    Q_OBJECT
public:
    // The table's columns.
    enum Column { COL_MACHINE = 0, COL_USER, COL_PASSWORD, COL_RESULT, COL_REASON, COL_BUTTONS, COL_COUNT };
    // The add menu's entries (the last one used is kept as the source).
    enum Source { SOURCE_NAME = 0, SOURCE_NETWORK = 1, SOURCE_FILE = 2 };
    // Lines taken from one text file at most.
    static constexpr int kMaxFileLines = 2000;

    explicit CMultiComputerAddWnd(QWidget* parent = nullptr);
    // Waits for the window's workers before anything else goes.
    ~CMultiComputerAddWnd() override;

    // Appends a row unless a row has that Machine text (exact); OK follows the rows until
    // the run starts.
    void AddRow(const QString& name, const QString& user, const QString& password);
    // Rows from a text file of names (see the import rules in the source); false when the
    // file cannot be opened.
    bool ImportFile(const QString& path);

    // The button callback: 0 lets the pop-up close, -1 keeps it open.
    int OnBottomButton(int button);
    static int OnButton(int button, void* context);

    // Workers.
    RESULT64 StartAdd(QVector<QString>& names, QVector<QString>& users, QVector<QString>& passwords);
    RESULT64 WriteFailedList(QString path);

    // The names of the rows whose add failed, in result order.
    QStringList FailedNames();

    CQFTableWidget* Table() const { return m_table; }
    CQFToolButton* AddButton() const { return m_addButton; }
    CQFMenu* AddMenu() const { return m_menu; }
    CQFLabel* ProgressLabel() const { return m_progress; }
    bool IsDone() const { return m_done; }
    bool HasFailed() const { return m_failed; }
    // The row of a Machine text, -1 when none.
    int RowOf(const QString& name) const;
    // The buttons of a row ("Apply to All", delete), null when the row has none.
    QPair<CQFPushBtn*, CQFImageButton*> RowButtons(int row) const;

public slots:
    void on_menuitem_clicked(QAction* action);
    void on_applyall_clicked();
    void on_delete_clicked(int);
    void on_delete_clicked();
    // The pointer on a cell: the hand over the account's cells.
    void on_cell_enter(int row, int column);
    void on_timeout();
    void on_item_clicked(QTableWidgetItem* item);

private:
    // The Apply to All and delete buttons of that row shown, every other row's hidden (-1:
    // none); the table's row buttons, called for the row in hand.
    void ShowRowButtons(int row);
    void BuildWindow();
    void BuildTable();
    void AddByName();
    void AddFromNetwork();
    void AddFromFile();
    void UpdateConfirm();
    void ShowProgress(int rows);
    void FinishAdd();
    void ExportFailed();
    QTableWidgetItem* MachineItemOf(QObject* button) const;

    CAsyncExeMgr m_exeMgr;
    CEventMutex m_resultLock;
    CQFToolButton* m_addButton = nullptr;
    CQFTableWidget* m_table = nullptr;
    CQFLabel* m_progress = nullptr;
    CQFMenu* m_menu = nullptr;
    QMap<QTableWidgetItem*, QPair<CQFPushBtn*, CQFImageButton*>> m_rowButtons;
    QList<RESULT64> m_results;
    // The Machine cells of the run, in the order the worker adds them: a result finds its
    // row through its cell, wherever sorting has moved it.
    QList<QTableWidgetItem*> m_runItems;
    // The names the export writes, gathered on the GUI thread.
    QStringList m_exportNames;
    int m_shown = 0;
    int m_succeeded = 0;
    QTimer* m_timer = nullptr;
    std::atomic<bool> m_done{false};
    bool m_failed = false;
    bool m_running = false;
    bool m_bulkAdding = false;
    int m_source = SOURCE_NAME;
    int m_browseTimeMs = 0;
};
