// What the file tree asks for its nodes: a data source behind IFileSource. The tree calls
// OnGetData on a worker of its own; the source answers through DoAddItem, on that same
// thread, with the begin marker, one call per child node and exactly one closing marker:
//
//   node   first   second  id          meaning
//   null   -2      0       0           the answer for index begins
//   node   0       0       0           one child (valid only during the call; copy it)
//   null   -1      0       0           the answer is complete
//   null   0       -1      0           the answer was stopped (CloseFind with stop)
//   null   code    -1      request id  the listing failed with code (low 32 bits)
//
// The tree owns the source it is given and ends it with Release.
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// Where the children of a request belong: the tree's own value, passed back unchanged.
typedef quint32 NodeIndex;

// The id of the request for the tree's top level (the 32-bit -1 widened without sign).
constexpr qlonglong kFileSourceRootId = 4294967295LL;

enum QNodeKind : int {
    QNODE_FOLDER = 0,
    QNODE_FILE = 1,
    QNODE_DRIVE = 2,
    QNODE_COMPUTER = 3,
    QNODE_NONE = 4,  // a fresh record
};

// The key of QNode::data that holds the node's path ("C:" for a drive, the full path of a
// folder or file; the computer has none).
constexpr int kQNodePathKey = 0;

struct QNode {
    QString name;         // sort key and short name
    QString displayText;  // what the tree shows
    QString typeText;
    QIcon icon;
    int kind = QNODE_NONE;
    QDateTime modified;   // files and folders, local time; else invalid
    qint64 size = 0;      // a file's size, a drive's total size
    qint64 free = 0;      // a drive's free bytes
    int id = 0;           // the source's node id
    quint8 top = 0;       // 1 on the computer node
    QMap<int, QVariant> data;
};

class IFileSource : public QObject {
    Q_OBJECT
public:
    IFileSource() = default;

    // Ends the source (the tree's last call).
    virtual void Release() = 0;
    // Sets the stop flag of request id; with stop, an open listing of it ends at once.
    virtual bool CloseFind(qlonglong id, bool stop) = 0;

signals:
    void DoAddItem(QNode* node, int first, int second, NodeIndex index, qlonglong id = 0);

public slots:
    // The children of node id (kFileSourceRootId: the top level), tagged with index; blocks
    // until the answer is complete. *result (when given) gets the listing's code.
    virtual void OnGetData(qlonglong id, NodeIndex index, int* result) = 0;

protected:
    ~IFileSource() override = default;
};
