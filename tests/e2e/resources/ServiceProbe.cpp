/*
 * Starts an hvk-service in a temporary folder and observes it from outside, through /proc, its
 * captured output and its log files. The constructor writes the configuration, starts the process
 * and waits for it to serve; a step that fails leaves the port at 0, which is how Started() tells.
 * The figures are read afresh at each call, so a test compares two snapshots that it took itself.
 * The destructor ends the process before its folder goes.
 */
#include "ServiceProbe.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "hvktest/TempFolder.h"
#include "hvktest/TextFiles.h"
#include "hvktest/Waiting.h"

namespace res_e2e {

bool ReadFigures(pid_t pid, ProcessFigures& out)
{
    out = ProcessFigures();
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    if (!status) {
        return false;
    }
    std::string key;
    // Takes the first word of each line as the key and skips the rest after the value. The Vm
    // values are in kB: "VmRSS: 2048 kB" becomes 2097152 bytes.
    while (status >> key) {
        size_t value = 0;
        if (key == "VmRSS:" && status >> value) {
            out.residentBytes = value * 1024;
        } else if (key == "VmHWM:" && status >> value) {
            out.peakBytes = value * 1024;
        } else if (key == "Threads:" && status >> value) {
            out.threads = static_cast<int>(value);
        }
        status.ignore(4096, '\n');
    }
    std::ifstream stat(base + "/stat");
    std::string line;
    // The process name stands in parentheses and may itself hold spaces or a ")", so fields are
    // counted from the last one.
    if (std::getline(stat, line) && line.rfind(')') != std::string::npos) {
        // After the name: state (field 3) ... utime (14) and stime (15), in clock ticks.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // Reads away the 11 fields from 3 to 13, so that the next two are utime and stime. With
        // 100 ticks a second, 150 and 50 ticks give 2.0 s.
        for (int i = 3; i <= 13 && fields >> field; ++i) {
        }
        if (fields >> utime >> stime) {
            out.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    if (DIR* fds = opendir((base + "/fd").c_str())) {
        while (dirent* e = readdir(fds)) {
            if (e->d_name[0] != '.') {
                ++out.descriptors;
            }
        }
        closedir(fds);
    }
    // A process that has ended but is not yet reaped still has a status file, without VmRSS; it
    // counts as gone too.
    return out.residentBytes != 0;
}

// A missing folder gives no lines. Files come in the order readdir gives them, so lines of
// different files need not be in order of time.
std::vector<std::string> LogFileTextLines(const std::string& folder, const std::string& text)
{
    // The service's log files: below its data folder, in "Logs".
    const std::string logs = folder + "/Orvane/HVK/Logs";
    std::vector<std::string> lines;
    if (DIR* dir = opendir(logs.c_str())) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') {
                continue;
            }
            std::ifstream in(logs + "/" + e->d_name);
            std::string line;
            while (std::getline(in, line)) {
                if (text.empty() || line.find(text) != std::string::npos) {
                    lines.push_back(line);
                }
            }
        }
        closedir(dir);
    }
    return lines;
}

size_t LogFileLines(const std::string& folder, const std::string& text)
{
    return LogFileTextLines(folder, text).size();
}

ServiceProcess::ServiceProcess(uint16_t announcePort, const std::map<std::string, std::string>& extra,
                               const std::vector<std::string>& launcher)
{
    m_folder = hvktest::MakeTempFolder("mc-resources-e2e-");
    if (m_folder.empty()) {
        return;
    }
    const std::string mc = m_folder + "/mc";
    std::ostringstream net;
    net << "[Adapter]\nName=lo\nAddress=127.0.0.1\n[Computer]\nName=HVKSERVER\nWorkgroup=SRVGROUP\n"
        << "[Broadcast]\nAddress=127.255.255.255\nPort=" << announcePort << "\n";
    if (!hvktest::WriteTextFile(m_folder + "/netwire.ini", net.str()) ||
        !hvktest::WriteTextFile(m_folder + "/names.ini", "[names]\n") ||
        !hvktest::WriteTextFile(mc + "/.keep", "")) {
        return;
    }
    std::map<std::string, std::string> env = {
        {"HVK_COMMON_APPDATA", m_folder},
        {"HVK_MC_DATA_FOLDER", mc},
        {"HVK_MC_LISTEN_ADDRESS", "127.0.0.1"},
        {"HVK_MC_LISTEN_PORT", "0"},
        {"HVK_NETWIRE_CONFIG", m_folder + "/netwire.ini"},
        {"HVK_NAMES_FILE", m_folder + "/names.ini"},
        // The cases measure what stays behind each address's rate (memory, threads, log
        // lines of refusals) with floods from one address: the rate, and the strangers'
        // handshakes of all addresses, are lifted unless a case sets them.
        {"HVK_MC_ADDRESS_RATE", "1000000"},
        {"HVK_MC_ADDRESS_BURST", "1000000"},
        {"HVK_MC_STRANGER_HANDSHAKES", "1000000"},
    };
    // Applied last, so a case's value replaces the default of the same name.
    for (const auto& kv : extra) {
        env[kv.first] = kv.second;
    }
    hvktest::ChildOptions options;
    options.outputFile = m_folder + "/service.log";
    options.truncateOutput = true;
    options.inputPipe = false;
    std::vector<std::string> command = launcher;
    command.push_back(hvktest::BinFolder() + "/hvk-service");
    if (!m_process.Start(command, env, options)) {
        return;
    }
    uint16_t port = 0;
    hvktest::WaitUntil(
        [&] {
            // The service was given port 0, so the port it really listens on is read back from
            // this file. An early exit of the process ends the wait too, with port still 0.
            port = hvktest::ReadListenPort(mc + "/listen-server.txt");
            return port != 0 || !m_process.Running();
        },
        30000);
    // The centre listens before the modules are bound; wait until they serve.
    if (port != 0 && hvktest::WaitForText(options.outputFile, "running;", 60000)) {
        // Set only after both waits have succeeded, so a service that never reports running counts
        // as not started.
        m_port = port;
    }
}

ServiceProcess::~ServiceProcess()
{
    m_process.Stop(SIGTERM, 15000);
    if (!hvktest::KeepTestFolders()) {
        hvktest::RemoveFolder(m_folder);
    }
}

// The result of ReadFigures is dropped: for a process that is gone the figures are zeros, which
// would satisfy an upper bound.
ProcessFigures ServiceProcess::Figures() const
{
    ProcessFigures f;
    ReadFigures(m_process.Pid(), f);
    return f;
}

// Searches the output captured from the process, where LogFileTextLines reads the files the
// service writes in its Logs folder. An empty text matches every line.
std::vector<std::string> ServiceProcess::LinesWith(const std::string& text) const
{
    std::ifstream log(m_folder + "/service.log");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(log, line)) {
        if (line.find(text) != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace res_e2e
