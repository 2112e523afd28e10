// The service's view of the LAN as a console's host manager lists it.
#pragma once

#include <QStringList>

class IUINodeMgr;

namespace hvktest {

// The workgroups the host manager lists (its browser's first level), in its order.
QStringList ServiceWorkgroups(IUINodeMgr* nodeMgr);

}  // namespace hvktest
