#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vx7::bench {

// The command line (program first) of the browser that the process with this id started over a
// DevTools pipe; empty when it has none.
std::vector<std::string> browserCommandLineOf(pid_t parent);

// The bare client's list for a query: the query and nine words made from it, ten as the
// program's list holds.
std::vector<std::string> bareCompletions(const std::string& query);

// Chromium started with a command line taken from the program's browser (the same flags and
// profile), with a client of its own on the DevTools pipe that does no more than hold the page's
// requests to the application's origin and answer them from memory: a small page with a search
// field that asks "/autocomplete" for each key, and for each query a list as long as the
// program's (bareCompletions). What a key costs there is what Chromium and request interception
// cost without the program.
class BareBrowser {
public:
    // Starts the browser and shows the page; the page is then drawn by itself.
    explicit BareBrowser(const std::vector<std::string>& commandLine);
    ~BareBrowser();
    BareBrowser(const BareBrowser&) = delete;
    BareBrowser& operator=(const BareBrowser&) = delete;

    // When the process was started.
    std::chrono::system_clock::time_point started() const { return started_; }

private:
    // Sends a command and waits for its reply's result; throws on an error reply or at the
    // deadline.
    nlohmann::json call(const std::string& method, nlohmann::json params, const std::string& sessionId = {});
    void send(const nlohmann::json& message);
    void readLoop();
    // Answers a held request from memory.
    void answer(const nlohmann::json& params, const std::string& sessionId);

    pid_t pid_ = -1;
    int commandFd_ = -1;
    int replyFd_ = -1;
    std::chrono::system_clock::time_point started_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable replied_;
    std::map<int, nlohmann::json> replies_;
    bool ended_ = false;
    int nextId_ = 1;
    std::thread reader_;
};

} // namespace vx7::bench
