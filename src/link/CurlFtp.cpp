/*
 * Shared libcurl setup for the FTP transfers: a once-only global init, the common handle options,
 * and a sink callback that discards what it is given.
 */
#include "link/CurlFtp.h"

#include <mutex>

namespace station::link {

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t CurlDiscard(char*, size_t size, size_t count, void*) {
    // Reporting every byte as taken keeps libcurl from treating the callback as a failure.
    return size * count;
}

void SetFtpBasics(CURL* handle, const QString& user, const QString& password,
                  const CurlFtpLimits& limits) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, user.toUtf8().constData());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, password.toUtf8().constData());
    // No signals are used for libcurl's time-outs, which matters when transfers run outside the
    // main thread.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(handle, CURLOPT_FTP_RESPONSE_TIMEOUT, limits.replySeconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.stalledSeconds);
    curl_easy_setopt(handle, CURLOPT_FTPPORT, nullptr);  // passive
    curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 0L);  // image (binary) type
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlDiscard);
}

}  // namespace station::link
