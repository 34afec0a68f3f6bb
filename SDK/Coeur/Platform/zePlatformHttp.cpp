/*
 * Runs one blocking libcurl transfer per httpPerform call and streams the answer to a receiver. A
 * zesTransfer on the stack links libcurl's callbacks to that receiver: onWrite passes on the head
 * before the first body bytes, and onTransferInfo asks whether to stop. Afterwards the library's
 * result and the flags in the zesTransfer are turned into one outcome. The certificate path and
 * the time limits are shared by all threads under a mutex and read once at the start of a
 * transfer, so changing them leaves running transfers alone.
 */
#include "Coeur/Platform/zePlatformHttp.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace ZE {
namespace zePlatform {

namespace {

constexpr long kMaxRedirects = 5;

std::mutex g_settingsMutex;
std::string g_trustedCertificates;
long g_connectSeconds = 20;
// A transfer that moves less than one byte a second for this long has stalled.
long g_stallSeconds = 60;

// Lives for one httpPerform call; libcurl holds its address as the user pointer of both callbacks.
struct zesTransfer {
    zecHttpReceiver* receiver = nullptr;
    CURL* curl = nullptr;
    bool headDelivered = false;
    // Tells a refusal by the receiver from other failures, as libcurl's own code does not say who
    // caused it.
    bool receiverFailed = false;
    bool isHttp = true;
};

// Hands the head to the receiver once; false when the receiver refuses it.
bool deliverHead(zesTransfer& transfer) {
    if (transfer.headDelivered) return true;
    transfer.headDelivered = true;
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // FTP reply codes such as 226 are not HTTP statuses, so the receiver sees 200 instead.
    if (!transfer.isHttp) status = 200;
    // libcurl reports an unknown length as -1, which becomes 0 here; a receiver cannot tell it
    // from an announced length of 0.
    if (transfer.receiver->onHead(status, length > 0 ? static_cast<uint64_t>(length) : 0) != 0) {
        transfer.receiverFailed = true;
        return false;
    }
    return true;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    zesTransfer& transfer = *static_cast<zesTransfer*>(user);
    const size_t bytes = size * count;
    if (!deliverHead(transfer)) return 0;
    if (bytes != 0 && transfer.receiver->onData(data, bytes) != 0) {
        transfer.receiverFailed = true;
        return 0;
    }
    // libcurl takes any count other than the one it offered as an error and ends the transfer,
    // which is how the 0 above aborts a non-empty piece.
    return bytes;
}

int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    zesTransfer& transfer = *static_cast<zesTransfer*>(user);
    // A non-zero answer makes libcurl return CURLE_ABORTED_BY_CALLBACK, which httpPerform maps to
    // ZE_HTTP_STOPPED.
    return transfer.receiver->shouldStop() ? 1 : 0;
}

// The library's option for a protocol version text; false for "" and unknown texts.
bool httpVersionOption(const std::string& version, long* option) {
    if (version == "HTTP/1.0") *option = CURL_HTTP_VERSION_1_0;
    else if (version == "HTTP/1.1") *option = CURL_HTTP_VERSION_1_1;
    else if (version == "HTTP/2" || version == "HTTP/2.0") *option = CURL_HTTP_VERSION_2TLS;
    else return false;
    return true;
}

std::string lowerScheme(const std::string& url) {
    const size_t end = url.find("://");
    std::string scheme = url.substr(0, end == std::string::npos ? 0 : end);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme;
}

}  // namespace

int httpGlobalInit() {
    // The static is initialised once, even with several threads calling, and keeps its result, so
    // a failed start is not tried again.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result == CURLE_OK ? 0 : -2;
}

void setHttpTrustedCertificates(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_trustedCertificates = path;
}

void setHttpTimeLimits(long connectSeconds, long stallSeconds) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_connectSeconds = connectSeconds;
    g_stallSeconds = stallSeconds;
}

zeHttpOutcome httpPerform(const zesHttpRequest& request, zecHttpReceiver& receiver, std::string& error) {
    error.clear();
    if (httpGlobalInit() != 0) {
        error = "the HTTP library cannot start";
        return ZE_HTTP_NOT_CONNECTED;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        error = "the HTTP library cannot make a transfer";
        return ZE_HTTP_NOT_CONNECTED;
    }
    zesTransfer transfer;
    transfer.receiver = &receiver;
    transfer.curl = curl;
    const std::string scheme = lowerScheme(request.url);
    transfer.isHttp = scheme == "http" || scheme == "https";

    // Must outlive the transfer, because libcurl writes into it; the zero start lets an unused
    // buffer be recognised below.
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Keeps libcurl from using signals for time-outs, which would be unsafe with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Works together with CURLOPT_LOW_SPEED_TIME below; the stall check needs both a rate and a
    // duration.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zecDownloadManagerWin32");
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, g_connectSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, g_stallSeconds);
        if (!g_trustedCertificates.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, g_trustedCertificates.c_str());
    }
    long version = CURL_HTTP_VERSION_NONE;
    if (httpVersionOption(request.version, &version)) curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, version);

    // A header name without a value removes that header, so a large POST does not wait for a "100
    // Continue" answer.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (std::string line : request.headers) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // The list copies the text, so the loop's local line may go.
        if (!line.empty()) headers = curl_slist_append(headers, line.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The body is not copied and must stay valid until the transfer ends. A null pointer would
        // make libcurl fetch the body from a read callback, hence "".
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body != nullptr ? request.body : "");
        // The explicit length lets the body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Progress calls are off by default; without this shouldStop would never be asked.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    zeHttpOutcome outcome = ZE_HTTP_DONE;
    if (code == CURLE_OK) {
        // An answer without a body never reaches onWrite, so its head is delivered here, while the
        // handle can still be queried.
        if (!deliverHead(transfer)) outcome = ZE_HTTP_RECEIVER_FAILED;
    } else if (transfer.receiverFailed) {
        // Tested before the library's codes, or a refused write would count as a broken transfer.
        outcome = ZE_HTTP_RECEIVER_FAILED;
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        outcome = ZE_HTTP_STOPPED;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) {
        outcome = ZE_HTTP_BAD_URL;
    } else {
        outcome = transfer.headDelivered ? ZE_HTTP_TRANSFER_FAILED : ZE_HTTP_NOT_CONNECTED;
    }
    if (code != CURLE_OK) {
        error = curl_easy_strerror(code);
        if (errorBuffer[0] != '\0') error += std::string(": ") + errorBuffer;
    }
    // libcurl uses the list without copying it, so it is freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return outcome;
}

}  // namespace zePlatform
}  // namespace ZE
