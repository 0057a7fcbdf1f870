#pragma once

#include <curl/curl.h>

#include <QString>

namespace station::link {

// libcurl made ready once per process; safe from any thread.
void CurlGlobalInit();

// A libcurl write or header callback that drops what it is given.
size_t CurlDiscard(char* data, size_t size, size_t count, void* target);

struct CurlFtpLimits {
    long connectSeconds = 0;
    long replySeconds = 0;    // the wait for one server reply
    long stalledSeconds = 0;  // a transfer below one byte a second this long ends
};

// What every FTP transfer of ours sets on its handle: the account, no signals, the limits,
// passive mode, binary type, and server replies dropped (without a header callback a SIZE
// query writes its answer to standard output). libcurl copies the texts.
void SetFtpBasics(CURL* handle, const QString& user, const QString& password,
                  const CurlFtpLimits& limits);

}  // namespace station::link
