// Message boxes on a display that accepts the connection and then fails: the
// call comes back with the default answer and the text on standard error.

#include "Coeur/Platform/zePlatformDialog.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Coeur/Error/zeFatalError.h"
#include "support/zeTestSupport.h"

namespace ZE {
namespace {

enum class ServerBehaviour { CloseAtOnce, ResetAfterReading, NeverAnswer };

// A TCP listener on 127.0.0.1:6000+N that plays a broken X server for DISPLAY=127.0.0.1:N.
class BrokenXServer {
public:
    explicit BrokenXServer(ServerBehaviour behaviour) : m_behaviour(behaviour) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int number = 60; m_listener >= 0 && number < 400; ++number) {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(6000 + number));
            if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(m_listener, 8) == 0) {
                m_display = "127.0.0.1:" + std::to_string(number);
                break;
            }
        }
        if (!m_display.empty()) m_server = std::thread([this] { serve(); });
    }
    ~BrokenXServer() {
        m_stopping = true;
        shutdown(m_listener, SHUT_RDWR);
        if (m_server.joinable()) m_server.join();
        for (int connection : m_kept) close(connection);
        close(m_listener);
    }

    // The DISPLAY value that reaches this server; empty when no port was free.
    const std::string& display() const { return m_display; }

private:
    void serve() {
        while (!m_stopping) {
            int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            switch (m_behaviour) {
                case ServerBehaviour::CloseAtOnce: close(connection); break;
                case ServerBehaviour::ResetAfterReading: {
                    char request[64];
                    (void)read(connection, request, sizeof request);
                    linger reset = {1, 0};
                    setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    close(connection);
                    break;
                }
                case ServerBehaviour::NeverAnswer: m_kept.push_back(connection); break;
            }
        }
    }

    ServerBehaviour m_behaviour;
    int m_listener = -1;
    std::string m_display;
    std::atomic<bool> m_stopping{false};
    std::vector<int> m_kept;
    std::thread m_server;
};

TEST(PlatformDialog, AFailingDisplayGivesTheDefaultAnswerWithinTheBound) {
    struct Case {
        const char* name;
        ServerBehaviour behaviour;
        int status;  // what showDialog returns
    } cases[] = {
        {"closes at once", ServerBehaviour::CloseAtOnce, zePlatform::ZE_DIALOG_NO_DISPLAY},
        {"resets after reading", ServerBehaviour::ResetAfterReading, zePlatform::ZE_DIALOG_NO_DISPLAY},
        {"never answers", ServerBehaviour::NeverAnswer, zePlatform::ZE_DIALOG_NO_ANSWER},
    };
    test::ScopedEnv env("KELVRA_HEADLESS_DIALOGS", nullptr);
    for (const Case& c : cases) {
        BrokenXServer server(c.behaviour);
        ASSERT_FALSE(server.display().empty()) << "no free port for a display";
        env.set("DISPLAY", server.display().c_str());

        const zePlatform::zesDialogButton ok[] = {{7, "OK", true, true}};
        const auto start = std::chrono::steady_clock::now();
        // On a slow machine (a sanitizer build) the bound may end a failing connection first.
        const int status = zePlatform::showDialog("T", "x", zePlatform::ZE_DIALOG_ICON_NONE, ok, 1);
        EXPECT_TRUE(status == c.status || status == zePlatform::ZE_DIALOG_NO_ANSWER) << c.name << ": " << status;
        // The connection bound is 5 s; a box that hangs never comes back at all.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.name;

        testing::internal::CaptureStderr();
        EXPECT_EQ(showMessageBox("T", "x", ZE_MB_ABORTRETRYIGNORE, ZE_MB_ICON_ERROR), ZE_MB_RESULT_IGNORE) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("T: x\n"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace ZE
