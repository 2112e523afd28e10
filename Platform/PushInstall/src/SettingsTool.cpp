/*
 * Does one of three jobs on a managed computer: 2 prints the installed version, 3 installs the
 * agent and 4 prints the system's name and language. RunSettingsTool parses the options, loads the
 * computer from the folder an environment variable names and picks the job. Install maps the
 * folder, checks the package, stops the old agent, unpacks, writes the settings, starts the agent
 * and records the result, in that order, so bad arguments or a refused package end it before the
 * running agent is touched. Answers go to standard output, complaints to standard error, and the
 * exit code tells the kind of failure.
 */
#include "SettingsTool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "KstString.h"
#include "PackageReader.h"
#include "hvkos/DataFolder.h"
#include "hvkos/Descriptors.h"
#include "hvkos/HostNames.h"
#include "hvkos/IniFile.h"
#include "hvkos/ProcessAlive.h"

extern char** environ;

namespace hvkpush {

namespace {

// A line on standard error, which the installer module keeps in the computer's log.
void Complain(const std::string& text) { std::cerr << "PLXCSetting: " << text << std::endl; }

std::u16string W(const std::string& text) { return Utf8ToUtf16(text); }

bool WriteIni(const std::string& path, const char16_t* section, const char16_t* key, const std::string& value)
{
    return hvkos::IniWriteString(path, section, key, W(value).c_str());
}

// A missing or unreadable file gives an empty line, which Install takes as a package without a
// version.
std::string FirstLineOf(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// Replaces the file whole (a temporary file, then a rename).
bool WriteWholeFile(const std::string& path, const std::string& text)
{
    // The process id in the name keeps two of these programs running at once from sharing a
    // temporary file.
    const std::string part = path + ".tmp-" + std::to_string(getpid());
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    // A short write counts as a failure, so a cut file is not renamed into place.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = close(fd) == 0;
    if (!written || !closed || rename(part.c_str(), path.c_str()) != 0) {
        unlink(part.c_str());
        return false;
    }
    return true;
}

struct Options {
    std::string job;
    std::map<std::string, std::string> values;  // "-s" -> text
};

// After the job in argv[1] come pairs of a name and a value. An unknown name, a name without a
// value and a repeated name each fail, and -s is required whatever the job is.
bool ParseOptions(const std::vector<std::string>& argv, Options& out)
{
    if (argv.size() < 2) {
        return false;
    }
    out.job = argv[1];
    for (size_t i = 2; i < argv.size(); i += 2) {
        const std::string& name = argv[i];
        if ((name != "-s" && name != "-c" && name != "-l" && name != "-e" && name != "-t") || i + 1 >= argv.size() ||
            out.values.count(name) != 0) {
            return false;
        }
        out.values[name] = argv[i + 1];
    }
    return out.values.count("-s") != 0 && IsAddressList(out.values["-s"]);
}

// The process id of the agent an earlier installation started from this computer's disk,
// when it still runs; 0 otherwise.
pid_t RunningAgent(const InstallTarget& target)
{
    const pid_t pid = hvkos::ProcessIdFromText(FirstLineOf(target.PidFile()).c_str());
    if (pid <= 0) {
        return 0;
    }
    char exe[4096] = {};
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    // The link cannot be read once the process is gone, and that counts as no agent. readlink adds
    // no terminator, so n gives the length.
    if (n <= 0) {
        return 0;
    }
    const std::string program(exe, static_cast<size_t>(n));
    const std::string disk = target.DiskFolder() + "/";
    // A process id can be used again after the agent ended, so the program must lie on this
    // computer's disk. The slash at the end of disk keeps a neighbour such as "disk2" from
    // matching "disk".
    return program.compare(0, disk.size(), disk) == 0 ? pid : 0;
}

void StopOldAgent(const InstallTarget& target)
{
    const pid_t pid = RunningAgent(target);
    if (pid == 0) {
        return;
    }
    kill(pid, SIGTERM);
    // Gives the agent up to 200 times 50 ms, that is 10 seconds, to end by itself. RunningAgent is
    // asked anew before SIGKILL, so a process id that has passed to a program outside this disk is
    // left alone.
    for (int i = 0; i < 200 && RunningAgent(target) == pid; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (RunningAgent(target) == pid) {
        kill(pid, SIGKILL);
    }
}

// Writes the settings for the agent, so it has to run before StartAgent, which also needs product
// for the path of netwire.ini. The && chains stop at the first write that fails.
bool PrepareAgent(const InstallTarget& target, const std::string& folder, std::string& product)
{
    product = target.DataRoot() + "/Orvane/HVK";
    if (!hvkos::CreatePrivateFolder(target.DataRoot()) || !hvkos::CreatePrivateFolder(product)) {
        Complain("the agent's data folder cannot be made");
        return false;
    }
    const std::string net = product + "/netwire.ini";
    const size_t dot = target.address.rfind('.');
    char mac[32] = {};
    // The last part of the address becomes the last byte: an address ending in .10 gives
    // 02-00-00-00-00-0A. The leading 02 marks a locally administered address, which no vendor
    // assigns.
    std::snprintf(mac, sizeof mac, "02-00-00-00-00-%02X", std::atoi(target.address.c_str() + dot + 1) & 0xff);
    bool ok = WriteIni(net, u"Adapter", u"Name", "lo") && WriteIni(net, u"Adapter", u"Address", target.address) &&
              WriteIni(net, u"Adapter", u"Mac", mac) &&
              hvkos::IniWriteString(net, u"Computer", u"Workgroup", target.net.workgroup.c_str()) &&
              WriteIni(net, u"Broadcast", u"Address", target.net.broadcastAddress) &&
              WriteIni(net, u"Broadcast", u"Port", std::to_string(target.net.broadcastPort)) &&
              WriteIni(net, u"Logon", u"Backend", "file") && WriteIni(net, u"Logon", u"AccountFile", target.AccountFile());
    if (ok && !target.net.computerName.empty()) {
        ok = hvkos::IniWriteString(net, u"Computer", u"Name", target.net.computerName.c_str());
    }
    if (ok && !target.net.osName.empty()) {
        ok = hvkos::IniWriteString(net, u"Computer", u"OSName", target.net.osName.c_str());
    }
    const std::string program = product + "/backup-program.ini";
    if (ok && target.backupVersion.empty()) {
        ok = WriteIni(program, u"Program", u"Installed", "0");
    } else if (ok) {
        // The hardware id is built from the computer's name, or from its address when it has none,
        // so it stays the same from one installation to the next.
        const std::string name = Utf16ToUtf8(target.net.computerName.empty() ? W(target.address) : target.net.computerName);
        ok = WriteIni(program, u"Program", u"Installed", "1") && WriteIni(program, u"Program", u"Release", "7") &&
             WriteIni(program, u"Program", u"Version", target.backupVersion) &&
             WriteIni(program, u"Program", u"HardwareId", "HD-" + name);
    }
    // The agent deletes this copy of the settings program when it starts.
    if (ok) {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ok = n > 0 && WriteIni(product + "/ServerInfo.ini", u"PLXCSetting", u"Path",
                               std::string(self, static_cast<size_t>(n)));
    }
    // Written after unpacking, which would replace the file if the package brings one. Port 0
    // leaves agentcfg.txt as it is.
    if (ok && target.agentPort != 0) {
        ok = WriteIni(folder + "/agentcfg.txt", u"net", u"ClientPort", std::to_string(target.agentPort));
    }
    if (!ok) {
        Complain("the agent's settings cannot be written");
    }
    return ok;
}

// The line the agent writes once every module of it is registered.
constexpr const char* kAgentRunningLine = "hvk-agent: running;";
constexpr int kAgentStartMs = 60000;
constexpr int kAgentStartPollMs = 50;

// Waits until the agent's log, past where it stood before the start, says that the agent
// runs. False when the agent ended first or did not get there in time.
bool WaitUntilRunning(const std::string& log, std::streamoff from, pid_t agent)
{
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAgentStartMs);
    for (;;) {
        // Opened and read again from the same offset in each round, so a line that was half
        // written at one look is seen whole at the next.
        std::ifstream in(log, std::ios::binary);
        in.seekg(from);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(kAgentRunningLine, 0) == 0) {
                return true;
            }
        }
        int status = 0;
        // The agent is a child of this process, so waitpid notices its end at once and the wait
        // does not run to the deadline.
        if (waitpid(agent, &status, WNOHANG) == agent || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kAgentStartPollMs));
    }
}

bool StartAgent(const InstallTarget& target, const std::string& folder, const std::string& product)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        // Inherited values of these names are dropped. Three of them are set anew below; the
        // others must not reach the agent from this program's own environment.
        if (name != kTargetVariable && name != "HVK_COMMON_APPDATA" && name != "HVK_MC_LISTEN_ADDRESS" &&
            name != "HVK_NETWIRE_CONFIG" && name != "HVK_MODULE_DIR") {
            env.push_back(text);
        }
    }
    env.push_back("HVK_COMMON_APPDATA=" + target.DataRoot());
    env.push_back("HVK_MC_LISTEN_ADDRESS=" + target.address);
    env.push_back("HVK_NETWIRE_CONFIG=" + product + "/netwire.ini");
    std::vector<char*> envp;
    // envp points into the strings of env, so env must stay unchanged until posix_spawn has
    // returned.
    for (std::string& text : env) {
        envp.push_back(&text[0]);
    }
    envp.push_back(nullptr);
    std::string program = folder + "/" + kAgentProgram;
    char* argv[] = {&program[0], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, target.AgentLog().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW,
                                     0600);
    // The actions run in the order they were added, so standard error joins the log only after
    // descriptor 1 was opened on it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    hvkos::CloseNonStandardOnSpawn(actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the agent outlives this program and whoever ends it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    struct stat before {};
    // The log is appended to, so its size before the start marks where this agent's lines begin.
    // Without it the running line of an earlier start would be taken for this one.
    const std::streamoff logStart = stat(target.AgentLog().c_str(), &before) == 0 ? before.st_size : 0;
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        Complain("the agent could not be started: " + std::string(std::strerror(error)));
        return false;
    }
    // The agent already runs, so this is only reported. Without the file, a later installation
    // cannot find this agent to stop it.
    if (!WriteWholeFile(target.PidFile(), std::to_string(pid) + "\n")) {
        Complain("hvk.pid cannot be written");
    }
    // The installation is done when the agent serves. Its centre takes no peer before its
    // modules are registered, but an agent that ends at its start (its port taken, its
    // folder refused) is told here, not at the first add.
    if (!WaitUntilRunning(target.AgentLog(), logStart, pid)) {
        Complain("the agent did not report that it runs; see " + target.AgentLog());
        return false;
    }
    return true;
}

int Install(const InstallTarget& target, Options& options)
{
    // Comes before each check and change, so a computer configured this way keeps its old agent
    // and files.
    if (target.faults.installExitSet) {
        Complain("exits with " + std::to_string(target.faults.installExit) + " as the computer is configured");
        return target.faults.installExit;
    }
    const std::string package = options.values["-c"];
    const std::string computer = options.values["-l"];
    uint32_t join = 0;
    if (package.empty() || !hvkos::IsComputerNameText(computer) ||
        (options.values.count("-e") != 0 && !ParseNumber(options.values["-e"], join))) {
        Complain("job 3 needs -c PACKAGE and -l COMPUTER (a host name or address)");
        return kExitBadCommand;
    }
    std::string folder;
    const std::string windowsFolder = options.values.count("-t") != 0 ? options.values["-t"] : kDefaultInstallFolder;
    if (!MapInstallFolder(target, windowsFolder, folder)) {
        Complain("the install folder " + windowsFolder + " is refused");
        return kExitBadCommand;
    }
    std::string why;
    if (!CheckPackage(package, why)) {
        Complain(why);
        return kExitBadPackage;
    }
    // The old agent has to end before its files are replaced and before the new one wants the same
    // port.
    StopOldAgent(target);
    if (!hvkos::CreatePrivateFolder(folder)) {
        // Saved first, because writing the message can change errno.
        const int error = errno;
        Complain("the install folder cannot be made");
        return error == EACCES || error == EPERM ? kExitAccessDenied : kExitUnpackFailed;
    }
    int error = 0;
    if (!UnpackPackage(package, folder, why, error)) {
        Complain(why);
        // Error 0 means that the package itself was refused or unreadable; otherwise it is the
        // errno of a failed write.
        if (error == 0) {
            return kExitBadPackage;
        }
        return error == EACCES || error == EPERM ? kExitAccessDenied : kExitUnpackFailed;
    }
    const std::string version = FirstLineOf(folder + "/" + kVersionFile);
    // A package can unpack well and still be useless, so the version must have text and the agent
    // must be executable before anything is started.
    if (version.empty() || access((folder + "/" + kAgentProgram).c_str(), X_OK) != 0) {
        Complain("the package holds no agent or no version");
        return kExitIncompletePackage;
    }
    std::string product;
    if (!PrepareAgent(target, folder, product) || !StartAgent(target, folder, product)) {
        return kExitAgentNotStarted;
    }
    const std::string installed = target.InstalledFile();
    // The agent serves by now, so a failed record is reported but does not fail the job. Job 2
    // reads its answer from this file.
    if (!WriteIni(installed, u"Installed", u"Version", version) || !WriteIni(installed, u"Installed", u"Folder", folder)) {
        Complain("installed.ini cannot be written");
    }
    // StartInstall takes the first line of this output as the version for the sink.
    std::cout << version << std::endl;
    return 0;
}

}  // namespace

// Walks the items between the bars: for "A|B" it tests "A", moves start to 2 and tests "B" as the
// last one. A text without a bar is a single item.
bool IsAddressList(const std::string& text)
{
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        const std::string item = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!hvknet::IsIPv4Text(item)) {
            return false;
        }
        if (bar == std::string::npos) {
            return true;
        }
        start = bar + 1;
    }
}

// Turns a Windows path into a folder below the computer's disk: "d:\Apps\HVK" becomes D/Apps/HVK
// under DiskFolder(). Without a drive letter C is taken, and both kinds of slash separate parts.
// out is set only on success.
bool MapInstallFolder(const InstallTarget& target, const std::string& windowsFolder, std::string& out)
{
    std::string rest = windowsFolder;
    std::string drive = "C";
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        drive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
        rest = rest.substr(2);
    }
    std::string path = target.DiskFolder() + "/" + drive;
    size_t components = 0;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) {
            end = rest.size();
        }
        const std::string part = rest.substr(start, end - start);
        // ".." would climb out of the disk folder, a colon has no place after the drive, and a
        // zero byte would cut the path short in system calls.
        if (part == "." || part == ".." || part.find(':') != std::string::npos ||
            part.find('\0') != std::string::npos) {
            return false;
        }
        // Leading, doubled and trailing separators give empty parts, which are skipped.
        if (!part.empty()) {
            path += "/" + part;
            ++components;
        }
        start = end + 1;
    }
    // A bare drive such as "C:\" is refused, as the package would be unpacked right into its root.
    if (components == 0) {
        return false;
    }
    out = path;
    return true;
}

int RunSettingsTool(const std::vector<std::string>& argv)
{
    try {
        Options options;
        if (!ParseOptions(argv, options)) {
            Complain("usage: PLXCSetting.exe 2|3|4 -s ADDRESS[|ADDRESS...] [-c PACKAGE -l COMPUTER [-e N] [-t FOLDER]]");
            return kExitBadCommand;
        }
        const char* folder = std::getenv(kTargetVariable);
        InstallTarget target;
        std::string why;
        if (folder == nullptr || !LoadTarget(folder, target, why)) {
            Complain(folder == nullptr ? std::string("not run on a managed computer") : why);
            return kExitBadCommand;
        }
        if (options.job == "4") {
            // Two lines in the order in which RunGetSysInfo reads them.
            std::cout << Utf16ToUtf8(target.net.osName) << "\n" << target.osLanguage << std::endl;
            return 0;
        }
        if (options.job == "2") {
            // When no version is recorded the line is empty and the exit code is still 0, so the
            // caller can tell that from a failure.
            std::cout << Utf16ToUtf8(hvkos::IniReadString(target.InstalledFile(), u"Installed", u"Version",
                                                          std::u16string()))
                      << std::endl;
            return 0;
        }
        if (options.job == "3") {
            return Install(target, options);
        }
        Complain("unknown job " + options.job);
        return kExitBadCommand;
    } catch (const std::exception& e) {
        Complain(e.what());
        return kExitBadCommand;
    }
}

}  // namespace hvkpush
