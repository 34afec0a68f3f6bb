/*
 * Gives tests an X display of their own, either for one shell script through xvfb-run or for an
 * object's lifetime through a forked Xvfb. In the second case the server reports its display
 * number over a pipe, and DISPLAY is set from it only once it has arrived.
 */
#include "support/zeTestXServer.h"

#include <csignal>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZE {
namespace test {

std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

bool haveCommands(const std::string& names) {
    std::istringstream list(names);
    std::string check;
    // Joined with &&, so one missing command fails the whole check: "a b" gives command -v 'a' &&
    // command -v 'b'.
    for (std::string name; list >> name;) check += (check.empty() ? "" : " && ") + ("command -v " + shellQuote(name));
    return runCommand(check).exitCode == 0;
}

CommandResult runOnPrivateXServer(const std::string& script, int seconds) {
    // When the time runs out, timeout ends the run with exit status 124.
    return runCommand("timeout " + std::to_string(seconds) + " xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp -noreset' sh -c " +
                      shellQuote(script));
}

PrivateXServer::PrivateXServer() {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    const pid_t child = fork();
    if (child == 0) {
        // Xvfb picks a free display itself and writes its number to the descriptor.
        dup2(pipeEnds[1], 3);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Without this the read below would never see end of file if Xvfb exits early.
    close(pipeEnds[1]);
    m_process = child;
    std::string number;
    pollfd reading = {pipeEnds[0], POLLIN, 0};
    char c;
    // Bounded: the server writes its number once it listens.
    while (child > 0 && poll(&reading, 1, 20000) > 0 && read(pipeEnds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeEnds[0]);
    if (number.empty()) return;
    m_display = ":" + number;
    m_environment.set("DISPLAY", m_display.c_str());
}

PrivateXServer::~PrivateXServer() {
    if (m_process <= 0) return;
    // The server is stopped and reaped here, before the m_environment member is destroyed and
    // restores DISPLAY.
    kill(m_process, SIGTERM);
    waitpid(m_process, nullptr, 0);
}

}  // namespace test
}  // namespace ZE
