// The largest operation-log record a console writes: its deployment record of the computers
// that were not ready (one entry each, the name cut at 128 characters), built with the
// console's record builder as the console builds it. Prints its size in bytes for a number
// of computers and names of a given length, and how many times it fits the log service's
// bound on one record.
//   bench_logrecord [computers (20000)] [name characters (128)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HVKLogSvr.h"
#include "JBuilder.h"
#include "TaskOpLog.h"

namespace {

// The "error" and each entry's "result" of the console's not-ready record.
constexpr RESULT64 kDeployLogError = 0x30d0001;
constexpr RESULT64 kHostNotReady = 0x3150084;
constexpr uint32_t kDeployTask = 2;

size_t DeployRecordBytes(int computers, size_t nameChars)
{
    CJBuilder record;
    OpLogOpen(record, kDeployTask, 0, OpLogTimeNow());
    JsonSetString(record[u"taskid"], u"{6F1C2B4A-0D1E-4C7B-9A53-2E8D5F0B7C61}");
    JsonSetString(record[u"taskname"], std::u16string(79, u'T'));
    OpLogSetResult(record, kDeployLogError);
    for (int i = 0; i < computers; ++i) {
        CJsonRef entry = record[u"deploypclist"][i];
        std::string start = "PC-" + std::to_string(i) + "-";
        std::u16string name(start.begin(), start.end());
        name.resize(nameChars, u'n');
        JsonSetString(entry[u"pcname"], name);
        JsonSetInt64(entry[u"result"], static_cast<int64_t>(kHostNotReady));
    }
    JsonSetUInt(record[u"result"], OPLOG_RESULT_PARTIAL);
    JsonSetInt64(record[u"endtime"], static_cast<int64_t>(OpLogTimeNow()));
    record.Serialize();
    return record.GetByteSize();
}

}  // namespace

int main(int argc, char** argv)
{
    const int computers = argc > 1 ? std::atoi(argv[1]) : 20000;
    const size_t nameChars = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 128;
    for (size_t chars : {size_t{15}, nameChars}) {
        const auto start = std::chrono::steady_clock::now();
        const size_t bytes = DeployRecordBytes(computers, chars);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("deployment record of %d computers not ready, names of %zu characters: %zu bytes (%.2f MiB), "
                    "built in %.0f ms; the log service's bound %u bytes is %.2f times that\n",
                    computers, chars, bytes, bytes / 1048576.0, ms, LOGSVR_MAX_RECORD_BYTES,
                    static_cast<double>(LOGSVR_MAX_RECORD_BYTES) / static_cast<double>(bytes));
    }
    return 0;
}
