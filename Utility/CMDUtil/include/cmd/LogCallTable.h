// The log service's call table: the eight calls of a console in table order with the
// parameter names that travel in the packets. C is the service's class; its members of these
// names, with the parameter types of the log interface, are bound. Every array and buffer
// carries its count rule, so that a caller's record is as large as what is read or written
// (and no larger reply than that can be asked for).
#pragma once

#include "cmd/TaskCallTable.h"

// Fills table with the eight entries in order; an entry whose binding cannot be allocated
// stays without one.
template <class C>
void BuildLogCallTable(CCmdCallTable<C>& table)
{
    using cmd_detail::AddEntry;
    AddEntry(table, u"RecordLog", CmdBind<C>(&C::RecordLog, u"pLog", u"u32BytesOfLog"), {{0, 1}});
    AddEntry(table, u"GetFirstLogs",
             CmdBind<C>(&C::GetFirstLogs, u"pu64Handle", u"pLogs", u"pu32LogCounts", u"pLogFilter"), {{1, 2}});
    AddEntry(table, u"GetNextLogs", CmdBind<C>(&C::GetNextLogs, u"u64Handle", u"pLogs", u"pu32LogCounts"),
             {{1, 2}});
    AddEntry(table, u"EndGet", CmdBind<C>(&C::EndGet, u"u64Handle"));
    AddEntry(table, u"GetLogDetail", CmdBind<C>(&C::GetLogDetail, u"u64LogID", u"pLogBuffer", u"pu32BufferLen"),
             {{1, 2}});
    AddEntry(table, u"RemoveLogs", CmdBind<C>(&C::RemoveLogs, u"pLogFilter"));
    // The query's bytes are bound by their count as well as the page's room.
    AddEntry(table, u"QueryLogs",
             CmdBind<C>(&C::QueryLogs, u"pQuery", u"u32QueryBytes", u"pLogs", u"pu32LogCounts"), {{0, 1}, {2, 3}});
    // Every id and every byte of the answer's room are bound by their counts.
    AddEntry(table, u"GetLogDetails",
             CmdBind<C>(&C::GetLogDetails, u"pu64LogIDs", u"u32Count", u"pDetails", u"pu32BufferLen"),
             {{0, 1}, {2, 3}});
}
