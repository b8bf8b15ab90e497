/*
 * Starts a Chromium process over a DevTools pipe and serves a small page to it from memory by
 * holding and answering its requests. The constructor spawns the browser with commands on
 * descriptor 3 and replies on 4, starts the reader thread, then attaches to the page target, turns
 * on Fetch interception for the origin and navigates. Commands leave through send as
 * NUL-terminated JSON; call numbers each one and waits until readLoop files the reply under that
 * id in the shared map, or marks the pipe ended. readLoop also answers every held request through
 * answer, on its own thread. The destructor asks the browser to close, kills it after ten seconds,
 * and joins the reader once the browser has exited.
 */
#include "bench/keystroke/bare_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "src/frontend/request_url.h"
#include "src/util/base64.h"

// Passed to posix_spawn so that the browser inherits this process's environment.
extern char** environ;

namespace vx7::bench {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The trailing slash matters: "index.html" and "autocomplete" are appended to it, and the
// interception pattern is this origin followed by "*".
constexpr const char* origin = "http://vx7app/";

// The page: a search field and a list, filled for each key from "/autocomplete" as the
// application fills its own (a row per word with its word and its label, the answer of the last
// key only). Like the application, it names its view in the title only once a frame with the
// view has been drawn, so that a start of either ends at the same moment.
constexpr const char* barePage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Tavimoro 5</title></head>
<body><input id="search-input" type="search" autocomplete="off" spellcheck="false"><ul class="completions"></ul>
<script>
requestAnimationFrame(() => requestAnimationFrame(() => { document.title = 'Tavimoro 5 – bare'; }));
const input = document.querySelector('#search-input');
const list = document.querySelector('.completions');
let typing = 0;
input.addEventListener('input', async () => {
  const sequence = ++typing;
  if (input.value.trim() === '') { list.replaceChildren(); return; }
  const response = await fetch('/autocomplete?query=' + encodeURIComponent(input.value));
  const reply = await response.json();
  if (sequence !== typing) return;
  list.replaceChildren(...reply.result.completions.map(completion => {
    const item = document.createElement('li');
    item.className = 'completion';
    const word = document.createElement('span');
    word.className = 'word';
    word.textContent = completion.word;
    const type = document.createElement('span');
    type.className = 'type';
    type.textContent = completion.type;
    item.append(word, type);
    return item;
  }));
});
</script></body></html>
)html";

// A file that cannot be opened, such as that of a process gone since the listing, reads as an
// empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The value of the query's parameter, percent-decoded.
std::string parameter(const std::string& url, const std::string& name)
{
    const auto question = url.find('?');
    if (question == std::string::npos) {
        return {};
    }
    std::istringstream pairs(url.substr(question + 1));
    for (std::string pair; std::getline(pairs, pair, '&');) {
        const auto equals = pair.find('=');
        if (pair.substr(0, equals) == name && equals != std::string::npos) {
            return frontend::percentDecode(pair.substr(equals + 1));
        }
    }
    return {};
}

} // namespace

// For "by": "by", "bye", "byen", "byene", "byer", "byerne", "byet", "byets", "byes", "bys", ten
// words. An empty query gives "" and the endings alone.
std::vector<std::string> bareCompletions(const std::string& query)
{
    std::vector<std::string> words{query};
    for (const char* ending : {"e", "en", "ene", "er", "erne", "et", "ets", "es", "s"}) {
        words.push_back(query + ending);
    }
    return words;
}

// The order of /proc's listing decides which child is taken when more than one carries the pipe
// flag.
std::vector<std::string> browserCommandLineOf(pid_t parent)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Skips entries such as "self" that are not process ids.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const std::string stat = readFile(entry.path() / "stat");
        const auto closing = stat.rfind(')');
        if (closing == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(closing + 1));
        std::string state;
        pid_t ppid = 0;
        // After the last ')', the state comes first, then the parent's id.
        fields >> state >> ppid;
        if (ppid != parent) {
            continue;
        }
        std::vector<std::string> arguments;
        std::istringstream command(readFile(entry.path() / "cmdline"));
        // cmdline holds the arguments separated by NULs; the final NUL yields no empty argument.
        for (std::string argument; std::getline(command, argument, '\0');) {
            arguments.push_back(argument);
        }
        for (const auto& argument : arguments) {
            if (argument == "--remote-debugging-pipe") {
                return arguments;
            }
        }
    }
    return {};
}

BareBrowser::BareBrowser(const std::vector<std::string>& commandLine)
{
    if (commandLine.empty()) {
        throw std::runtime_error("no command line for the bare browser");
    }
    // The browser reads commands on descriptor 3 and writes on 4.
    int commands[2];
    int replies[2];
    // O_CLOEXEC keeps the parent's ends out of the child; the dup2 actions below give descriptors
    // 3 and 4 without the flag, so only those survive the exec.
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child reads commands from the read end of one pipe and writes replies into the write end
    // of the other.
    posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
    posix_spawn_file_actions_adddup2(&actions, replies[1], 4);
    std::vector<char*> arguments;
    for (const auto& argument : commandLine) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    // Taken just before the spawn, so a start time includes spawning the process.
    started_ = std::chrono::system_clock::now();
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    const int failed = posix_spawn(&pid_, commandLine[0].c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(commands[0]);
    ::close(replies[1]);
    // With the child's ends closed here, the reply pipe reaches end of file only when the
    // browser's descriptor 4 closes, which is what ends readLoop.
    commandFd_ = commands[1];
    replyFd_ = replies[0];
    if (failed != 0) {
        ::close(commandFd_);
        ::close(replyFd_);
        throw std::runtime_error("the bare browser did not start");
    }
    // The reader must run before the first call, because call only waits for readLoop to file the
    // reply.
    reader_ = std::thread([this] { readLoop(); });

    // The first target of type "page" is taken; with none, page stays empty.
    const json targets = call("Target.getTargets", json::object());
    std::string page;
    for (const auto& target : targets.value("targetInfos", json::array())) {
        if (target.value("type", "") == "page") {
            page = target.value("targetId", "");
            break;
        }
    }
    // With flatten set, the session's messages come over the same pipe tagged with a sessionId,
    // which is why call and answer add one.
    const std::string session =
        call("Target.attachToTarget", {{"targetId", page}, {"flatten", true}}).value("sessionId", "");
    call("Fetch.enable", {{"patterns", json::array({{{"urlPattern", std::string(origin) + "*"}}})}}, session);
    // The page is navigated only after interception is on, so the page's own request is held and
    // served too.
    call("Page.navigate", {{"url", std::string(origin) + "index.html"}}, session);
}

BareBrowser::~BareBrowser()
{
    try {
        // Id 0 is never handed out by call, whose ids start at 1, and nothing waits for this
        // reply.
        send({{"id", 0}, {"method", "Browser.close"}, {"params", json::object()}});
    } catch (const std::exception&) {
        // Gone already.
    }
    // Closing lets the browser end; one that does not within a while is killed.
    const int ending = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    pollfd entry{ending, POLLIN, 0};
    if (ending < 0 || poll(&entry, 1, 10000) <= 0) {
        ::kill(pid_, SIGKILL);
    }
    if (ending >= 0) {
        ::close(ending);
    }
    int status = 0;
    // Reaps the child, which also ensures its end of the reply pipe is closed before the join
    // below.
    waitpid(pid_, &status, 0);
    ::close(commandFd_);
    reader_.join();
    ::close(replyFd_);
}

void BareBrowser::send(const json& message)
{
    std::string text = message.dump();
    // Each message on the pipe ends with a NUL byte, which is how both sides split them.
    text.push_back('\0');
    // The main thread's calls and the reader thread's answers share the pipe; the lock keeps their
    // bytes from interleaving.
    std::lock_guard lock(writeMutex_);
    std::size_t written = 0;
    // A write may take only part of the text; the loop goes on from where it stopped and retries
    // on EINTR.
    while (written < text.size()) {
        const ssize_t count = ::write(commandFd_, text.data() + written, text.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("the bare browser does not read its commands");
        }
        written += static_cast<std::size_t>(count);
    }
}

json BareBrowser::call(const std::string& method, json params, const std::string& sessionId)
{
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
    }
    json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) {
        message["sessionId"] = sessionId;
    }
    send(message);
    std::unique_lock lock(mutex_);
    // Waking because the pipe ended still fails unless the reply arrived first; after 30 s the
    // wait gives up.
    if (!replied_.wait_for(lock, 30s, [&] { return replies_.contains(id) || ended_; }) || !replies_.contains(id)) {
        throw std::runtime_error("the bare browser did not answer " + method);
    }
    const json reply = std::move(replies_[id]);
    replies_.erase(id);
    if (reply.contains("error")) {
        throw std::runtime_error("the bare browser refused " + method + ": " + reply["error"].dump());
    }
    // A reply without a result yields an empty object.
    return reply.value("result", json::object());
}

void BareBrowser::readLoop()
{
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(replyFd_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        buffer.append(chunk, static_cast<std::size_t>(count));
        // A read may end inside a message; what follows the last NUL stays in the buffer for the
        // next read.
        for (auto end = buffer.find('\0'); end != std::string::npos; end = buffer.find('\0')) {
            // Parsing without exceptions marks malformed text as discarded, and it is skipped
            // rather than stopping the loop.
            const json message = json::parse(buffer.substr(0, end), nullptr, false);
            buffer.erase(0, end + 1);
            if (message.is_discarded()) {
                continue;
            }
            if (message.contains("id")) {
                std::lock_guard lock(mutex_);
                replies_[message["id"].get<int>()] = message;
                replied_.notify_all();
            } else if (message.value("method", "") == "Fetch.requestPaused") {
                // Answered on this thread: answer only sends and never waits on a reply, which
                // this same thread would have to read.
                answer(message.value("params", json::object()), message.value("sessionId", ""));
            }
        }
    }
    // On end of file or a read error, every waiting call is woken and fails.
    std::lock_guard lock(mutex_);
    ended_ = true;
    replied_.notify_all();
}

void BareBrowser::answer(const json& params, const std::string& sessionId)
{
    const std::string url = params.value("request", json::object()).value("url", "");
    int status = 200;
    std::string type = "application/json";
    std::string body;
    if (url == origin || url.starts_with(std::string(origin) + "index.html")) {
        type = "text/html; charset=utf-8";
        body = barePage;
    } else if (url.starts_with(std::string(origin) + "autocomplete")) {
        json completions = json::array();
        for (const auto& word : bareCompletions(parameter(url, "query"))) {
            completions.push_back({{"word", word}, {"type", "prefix"}});
        }
        body = json{{"result", {{"completions", std::move(completions)}}}}.dump();
    } else {
        // Any other URL gets a 404 with an empty body.
        status = 404;
        type = "text/plain";
    }
    // Fetch.fulfillRequest takes its body base64-encoded.
    const std::vector<uint8_t> bytes(body.begin(), body.end());
    json message{{"id", 0},
                 {"method", "Fetch.fulfillRequest"},
                 {"params",
                  {{"requestId", params.value("requestId", "")},
                   {"responseCode", status},
                   {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", type}}})},
                   {"body", util::base64Encode(bytes)}}}};
    if (!sessionId.empty()) {
        message["sessionId"] = sessionId;
    }
    try {
        // A failed send is dropped, since the request no longer has a browser to go to.
        send(message);
    } catch (const std::exception&) {
        // The browser is ending.
    }
}

} // namespace vx7::bench
