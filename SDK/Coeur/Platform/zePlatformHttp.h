#pragma once
// HTTP, HTTPS and FTP transfers over libcurl. Certificates and host names are
// always checked; only http, https and ftp are accepted, redirects at most 5 and
// only to http or https. Every transfer has connect and stall time-outs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZE {
namespace zePlatform {

enum zeHttpOutcome : int {
    ZE_HTTP_DONE = 0,
    ZE_HTTP_BAD_URL,           // malformed URL or a protocol that is not accepted
    ZE_HTTP_NOT_CONNECTED,     // name resolution, connection or TLS failure
    ZE_HTTP_TRANSFER_FAILED,   // the connection broke or the body was cut short
    ZE_HTTP_STOPPED,           // shouldStop answered true
    ZE_HTTP_RECEIVER_FAILED,   // onHead or onData answered non-zero
};

struct zesHttpRequest {
    std::string url;
    bool post = false;
    const char* body = nullptr;
    size_t bodyLength = 0;
    std::vector<std::string> headers;  // complete lines; a trailing CR LF is cut
    std::string version;               // "", "HTTP/1.0", "HTTP/1.1", "HTTP/2"
};

class zecHttpReceiver {
public:
    virtual ~zecHttpReceiver() = default;
    // Once, when the final response's head is in; status and announced length (0 when none).
    // Non-zero aborts the transfer.
    virtual int onHead(long status, uint64_t contentLength) = 0;
    // Each piece of the body. Non-zero aborts the transfer.
    virtual int onData(const char* data, size_t count) = 0;
    // Polled while the transfer waits, at least once a second; true ends it.
    virtual bool shouldStop() = 0;
};

// Process-wide set-up of the library; safe to call more than once. 0 or -2.
int httpGlobalInit();
// The file of certificate authorities that HTTPS peers are checked against; an
// empty path restores the system's store.
void setHttpTrustedCertificates(const std::string& path);
// The limits of the transfers that start afterwards, in seconds: a connection
// waits at most connectSeconds (20 unless set) and a transfer that receives less
// than a byte a second for stallSeconds (60 unless set) fails.
void setHttpTimeLimits(long connectSeconds, long stallSeconds);
// One transfer; the text of a failure (without credentials) in error.
zeHttpOutcome httpPerform(const zesHttpRequest& request, zecHttpReceiver& receiver, std::string& error);

}  // namespace zePlatform
}  // namespace ZE
