// The task service's call table: the 19 task calls in table order with the parameter
// names that travel in the packets (spelled as they travel: "ExcuteTask",
// "GetFisrtTasksOnPC", "u32NumerOfPC", "pPCDeploied", ...). C is the service's class; its
// members of these names, with the parameter types of the task interface, are bound
// (called through C's virtual table). Array and buffer parameters carry their count rules,
// so that a caller's record is always as large as what the service reads or writes.
#pragma once

#include <initializer_list>

#include "cmd/FuncCall.h"

namespace cmd_detail {

template <class C, class Binding>
void AddEntry(CCmdCallTable<C>& table, const char16_t* name, Binding* binding,
              std::initializer_list<CmdCountRule> rules = {})
{
    if (binding) {
        try {
            for (const CmdCountRule& rule : rules) {
                binding->AddCountRule(rule.array, rule.count);
            }
        } catch (...) {
            // A binding without its count rules would not be safe to serve.
            delete binding;
            binding = nullptr;
        }
    }
    table.Add(name, binding);
}

}  // namespace cmd_detail

// The four calls the service posts to a computer's task module (in the task table too).
template <class C>
void AddUpdateTaskCall(CCmdCallTable<C>& table)
{
    cmd_detail::AddEntry(table, u"UpdateTask",
                         CmdBind<C>(&C::UpdateTask, u"pTask", u"u32BytesOfTask", u"u64Version"), {{0, 1}});
}
template <class C>
void AddRemoveTaskCall(CCmdCallTable<C>& table)
{
    cmd_detail::AddEntry(table, u"RemoveTask", CmdBind<C>(&C::RemoveTask, u"TaskID", u"bRemoveImages"));
}
template <class C>
void AddExcuteTaskCall(CCmdCallTable<C>& table)
{
    cmd_detail::AddEntry(table, u"ExcuteTask",
                         CmdBind<C>(&C::ExcuteTask, u"taskID", u"u32Mode", u"pPCDeploied", u"u32NumerOfPC"),
                         {{2, 3}});
}
template <class C>
void AddEnableTaskCall(CCmdCallTable<C>& table)
{
    cmd_detail::AddEntry(table, u"EnableTask",
                         CmdBind<C>(&C::EnableTask, u"taskID", u"pPCDeploied", u"u32NumerOfPC", u"bEnable"),
                         {{1, 2}});
}

// A computer's task module: the calls the service posts to it.
template <class C>
void BuildAgentTaskCallTable(CCmdCallTable<C>& table)
{
    AddUpdateTaskCall(table);
    AddRemoveTaskCall(table);
    AddExcuteTaskCall(table);
    AddEnableTaskCall(table);
}

// Fills table with the 19 entries in order; an entry whose binding cannot be allocated
// stays without one.
template <class C>
void BuildTaskCallTable(CCmdCallTable<C>& table)
{
    using cmd_detail::AddEntry;
    AddEntry(table, u"CreateTask",
             CmdBind<C>(&C::CreateTask, u"pTask", u"u32BytesOfTask", u"pPCToDeploy", u"u32NumerOfPC"),
             {{0, 1}, {2, 3}});
    AddUpdateTaskCall(table);
    AddRemoveTaskCall(table);
    AddEntry(table, u"GetFirstTasks",
             CmdBind<C>(&C::GetFirstTasks, u"pTasks", u"pu32NumberOfTasks", u"pu64Handle"), {{0, 1}});
    AddEntry(table, u"GetNextTasks",
             CmdBind<C>(&C::GetNextTasks, u"u64Handle", u"pTasks", u"pu32NumberOfTasks"), {{1, 2}});
    AddEntry(table, u"EndGetTask", CmdBind<C>(&C::EndGetTask, u"u64Handle"));
    AddEntry(table, u"GetTaskInfo", CmdBind<C>(&C::GetTaskInfo, u"taskID", u"pTaskInfo"));
    AddEntry(table, u"GetTaskDetail",
             CmdBind<C>(&C::GetTaskDetail, u"taskID", u"pTask", u"pu32BytesOfBuffer"), {{1, 2}});
    AddExcuteTaskCall(table);
    AddEnableTaskCall(table);
    AddEntry(table, u"Deploy", CmdBind<C>(&C::Deploy, u"TaskID", u"pPCToDeploy", u"u32NumerOfPC"), {{1, 2}});
    AddEntry(table, u"UnDeploy",
             CmdBind<C>(&C::UnDeploy, u"pTaskID", u"pPCToUnDeploy", u"u32NumerOfPC", u"bRemoveImages"),
             {{1, 2}});
    AddEntry(table, u"GetFisrtTasksOnPC",
             CmdBind<C>(&C::GetFisrtTasksOnPC, u"pFilter", u"pTasks", u"pu32TaskNumber", u"pu64Handle"),
             {{1, 2}});
    AddEntry(table, u"GetNextTasksOnPC",
             CmdBind<C>(&C::GetNextTasksOnPC, u"u64Handle", u"pTasks", u"pu32TaskNumber"), {{1, 2}});
    AddEntry(table, u"EndGetTasksOnPC", CmdBind<C>(&C::EndGetTasksOnPC, u"u64Handle"));
    AddEntry(table, u"CheckUpdates", CmdBind<C>(&C::CheckUpdates, u"PCID", u"pTaskCheck", u"u32TaskNumber"),
             {{1, 2}});
    AddEntry(table, u"NotifyStatusChanged", CmdBind<C>(&C::NotifyStatusChanged, u"pChanged"));
    AddEntry(table, u"GetTasksOnPCs",
             CmdBind<C>(&C::GetTasksOnPCs, u"pPCs", u"u32NumerOfPC", u"pTasks", u"pu32TaskNumber"),
             {{0, 1}, {2, 3}});
    AddEntry(table, u"GetTaskStatesVersion", CmdBind<C>(&C::GetTaskStatesVersion, u"pu64Version"));
}
