#pragma once

#include <memory>
#include <string>

#include "src/platform/http.h"
#include "src/util/lazy.h"

namespace winapi::http {
class Session;
}

namespace vx7::platform::win {

// Performs the program's HTTP requests: one fixed User-Agent, no cache, redirects followed,
// compressed answers decoded, cookies kept for the process; every status is a response and a
// transport failure is a std::system_error with the failure's HRESULT. An answer past the
// request's size limit is such a failure; a request with a sink streams the body to it.
class WindowsDownloader {
public:
    WindowsDownloader();
    ~WindowsDownloader();
    WindowsDownloader(const WindowsDownloader&) = delete;
    WindowsDownloader& operator=(const WindowsDownloader&) = delete;

    // Starts when awaited. The awaiter continues from its own thread's message loop when that
    // thread is a single-threaded apartment (the main thread is), else on the main thread. The
    // request and this object must outlive the task.
    lazy<HttpResponse> download(const HttpRequest& request);

private:
    std::unique_ptr<winapi::http::Session> client_;
    std::string userAgent_;
};

} // namespace vx7::platform::win
