/*
 * Keeps one source area factory in a function-local static, empty until the setter moves one in.
 */
#include "TaskSourceArea.h"

namespace {

TaskSourceAreaFactory& Factory()
{
    static TaskSourceAreaFactory factory;
    return factory;
}

}  // namespace

void SetTaskSourceAreaFactory(TaskSourceAreaFactory factory) { Factory() = std::move(factory); }

const TaskSourceAreaFactory& GetTaskSourceAreaFactory() { return Factory(); }
