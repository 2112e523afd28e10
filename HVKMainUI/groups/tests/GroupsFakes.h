// The name the task editor's tests still include the console's fakes by.
#pragma once

#include "BoundFakes.h"

namespace groupstest = uifakes;
