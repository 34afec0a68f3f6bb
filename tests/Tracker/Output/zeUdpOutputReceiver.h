#pragma once
// The independent python receiver of the output datagrams (tests/tools/
// udp_output_receiver.py) on 127.0.0.1, run for a number of datagrams.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "support/zeTestPaths.h"

namespace ZE {
namespace test {

// The fields the receiver decoded from one datagram, by name.
using Fields = std::map<std::string, std::string>;

// Runs the receiver for a number of datagrams: the port it bound, then one
// decoded line per datagram once it has them all (or its time-out has passed).
class PythonReceiver {
public:
    explicit PythonReceiver(int count)
        : m_pipe(
              popen(("/usr/bin/python3 " + ::ZE::test::toolsDir() + "/udp_output_receiver.py " + std::to_string(count)).c_str(),
                    "r")) {
        char line[64] = {};
        if (m_pipe != nullptr && std::fgets(line, sizeof line, m_pipe) != nullptr) m_port = std::atoi(line);
    }
    ~PythonReceiver() {
        if (m_pipe != nullptr) pclose(m_pipe);
    }
    int port() const { return m_port; }

    std::vector<Fields> datagrams() {
        std::vector<Fields> result;
        char line[4096];
        while (std::fgets(line, sizeof line, m_pipe) != nullptr) {
            Fields fields;
            std::istringstream words(line);
            std::string word;
            while (words >> word) {
                const size_t equals = word.find('=');
                if (equals != std::string::npos) fields[word.substr(0, equals)] = word.substr(equals + 1);
            }
            result.push_back(fields);
        }
        return result;
    }

private:
    FILE* m_pipe;
    int m_port = 0;
};

}  // namespace test
}  // namespace ZE
