// The bytes as the whole answer of an HTTP server on 127.0.0.1, read through the
// download manager's HTTP back-end: status line, header lines and body alike.
#include "zeFuzzHttpAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZE::fuzz::HttpAnswerPeer peer;
    peer.exchange(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
