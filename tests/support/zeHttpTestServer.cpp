/*
 * Runs a Python web server as a background process for the lifetime of an object. The constructor
 * launches it through the shell, keeps its process id and waits for the file in which the server
 * reports its port; url() builds on that port, requests() reads the server's log, and the
 * destructor kills the process. A pair made by makeCertificate can be given to the constructor for
 * HTTPS.
 */
#include "support/zeHttpTestServer.h"

#include <fstream>
#include <sstream>

#include "support/zeTestPaths.h"

namespace ZE {
namespace test {

HttpTestServer::HttpTestServer(const std::string& root, const std::string& certificate, const std::string& key)
    : m_scheme(certificate.empty() ? "http" : "https") {
    std::string command = "/usr/bin/python3 " + shellQuote(toolsDir() + "/http_test_server.py") + " --root " +
                          shellQuote(root) + " --port-file " + shellQuote(m_work.file("port")) + " --log " +
                          shellQuote(m_work.file("requests.log"));
    if (!certificate.empty()) command += " --cert " + shellQuote(certificate) + " --key " + shellQuote(key);
    // The server's own output is discarded, so the captured text is just the process id that echo
    // prints.
    CommandResult launched = runCommand(command + " >/dev/null 2>&1 & echo $!");
    m_pid = launched.output;
    while (!m_pid.empty() && (m_pid.back() == '\n' || m_pid.back() == '\r')) m_pid.pop_back();
    const std::string portFile = m_work.file("port");
    // If no port file appears within 20 seconds, m_port stays 0 and started() returns false.
    if (waitUntil([&] { return std::ifstream(portFile).good(); }, std::chrono::seconds(20))) {
        m_port = std::stoi(readWholeFile(portFile));
    }
}

HttpTestServer::~HttpTestServer() {
    if (!m_pid.empty()) runCommand("kill " + m_pid + " 2>/dev/null");
}

std::string HttpTestServer::url(const std::string& path) const {
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> HttpTestServer::requests() const {
    std::vector<std::string> lines;
    std::ifstream log(m_work.file("requests.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

bool makeCertificate(const std::string& certificate, const std::string& key) {
    // The address is also given as subjectAltName, where clients look for an IP address; -nodes
    // leaves the key without a passphrase.
    const CommandResult made = runCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout " + shellQuote(key) + " -out " + shellQuote(certificate) + " 2>&1");
    return made.exitCode == 0;
}

}  // namespace test
}  // namespace ZE
