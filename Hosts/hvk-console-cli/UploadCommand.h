// The upload command of the command-line console: a client package to the console service,
// over the console role of DeployMgr.so (IUIDeployMgr).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "interfaces/IMsgCenter.h"

namespace hvkcli {

// args: FILE EDITION (1 to 3). Uploads the file as the package of that edition with this
// build's version, waits until it is stored or failed, and says which; 0 when stored.
int UploadPackage(IMsgCenterImp* centre, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);

}  // namespace hvkcli
