// A browser for tests of the DevTools engine: it speaks the protocol on descriptors 3 (commands)
// and 4 (replies and events) with just enough answers for the engine to start and run scripts,
// and misbehaves on request. Options come from the command line (other arguments are ignored,
// as a browser's flags are) and from the environment variable VX7_STAND_IN_BROWSER, split at
// spaces:
//   --stand-in-garbage=FILE     before every reply, each line of FILE is sent as a message, with
//                               "$ID" replaced by the id of the command being answered
//   --stand-in-end-at=METHOD[#N] at the Nth command with that method (the first by default) it
//                               stops reading, answers it and exits, as a browser that is closed
//                               while the engine is still talking to it

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr int commandFd = 3;
constexpr int replyFd = 4;

struct Options {
    std::vector<std::string> garbage;
    std::string endAt;
    int endAtCount = 1;
};

void take(Options& options, const std::string& argument)
{
    const std::string garbage = "--stand-in-garbage=";
    const std::string endAt = "--stand-in-end-at=";
    if (argument.starts_with(garbage)) {
        std::ifstream in(argument.substr(garbage.size()), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            options.garbage.push_back(line);
        }
    } else if (argument.starts_with(endAt)) {
        options.endAt = argument.substr(endAt.size());
        if (const auto hash = options.endAt.find('#'); hash != std::string::npos) {
            options.endAtCount = std::atoi(options.endAt.c_str() + hash + 1);
            options.endAt.resize(hash);
        }
    }
}

Options readOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        take(options, argv[i]);
    }
    if (const char* more = std::getenv("VX7_STAND_IN_BROWSER")) {
        std::istringstream words(more);
        for (std::string word; words >> word;) {
            take(options, word);
        }
    }
    return options;
}

void sendMessage(const std::string& text)
{
    std::string framed = text;
    framed.push_back('\0');
    std::size_t done = 0;
    while (done < framed.size()) {
        const ssize_t n = write(replyFd, framed.data() + done, framed.size() - done);
        if (n <= 0) {
            std::exit(0);
        }
        done += static_cast<std::size_t>(n);
    }
}

json resultFor(const std::string& method)
{
    if (method == "Target.getTargets") {
        return {{"targetInfos", json::array({{{"targetId", "page-1"}, {"type", "page"}, {"url", "about:blank"}}})}};
    }
    if (method == "Target.attachToTarget") {
        return {{"sessionId", "session-1"}};
    }
    if (method == "Browser.getWindowForTarget") {
        return {{"windowId", 1}, {"bounds", json::object()}};
    }
    if (method == "Runtime.evaluate") {
        return {{"result", {{"type", "string"}, {"value", "stand-in"}}}};
    }
    if (method == "Page.addScriptToEvaluateOnNewDocument") {
        return {{"identifier", "1"}};
    }
    if (method == "Page.navigate") {
        return {{"frameId", "frame-1"}};
    }
    return json::object();
}

void answer(const Options& options, const json& command)
{
    const json id = command.contains("id") ? command["id"] : json(0);
    for (std::string line : options.garbage) {
        for (std::size_t at; (at = line.find("$ID")) != std::string::npos;) {
            line.replace(at, 3, id.dump());
        }
        sendMessage(line);
    }
    json reply{{"id", id}, {"result", resultFor(command.value("method", ""))}};
    if (command.contains("sessionId")) {
        reply["sessionId"] = command["sessionId"];
    }
    sendMessage(reply.dump());
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = readOptions(argc, argv);
    int seen = 0;
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(commandFd, chunk, sizeof chunk);
        if (n <= 0) {
            return 0;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = buffer.find('\0')) != std::string::npos; buffer.erase(0, end + 1)) {
            const json command = json::parse(buffer.substr(0, end), nullptr, false);
            const std::string method = command.is_object() ? command.value("method", "") : "";
            if (!options.endAt.empty() && method == options.endAt && ++seen == options.endAtCount) {
                // Nobody reads the commands from here on: the engine's next write finds no reader.
                close(commandFd);
                answer(options, command);
                return 0;
            }
            answer(options, command);
            if (method == "Browser.close") {
                return 0;
            }
        }
    }
}
