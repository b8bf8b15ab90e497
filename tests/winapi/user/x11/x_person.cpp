#include "x_person.h"

#include <filesystem>

namespace winapi::testing {

XPerson::XPerson(std::function<void(vx7::testing::XSession&)> actions)
    : thread_([actions = std::move(actions)] {
          if (auto* session = xSession()) {
              actions(*session);
          }
      })
{
}

XPerson::~XPerson()
{
    thread_.join();
}

std::string waitForWindow(vx7::testing::XSession& session, const std::string& title)
{
    auto found = session.xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    if (!found) {
        return {};
    }
    return found->substr(0, found->find('\n'));
}

void pressKeys(vx7::testing::XSession& session, const std::string& window, const std::string& keys)
{
    session.xdotool({"windowactivate", "--sync", window});
    session.xdotool({"key", "--clearmodifiers", keys});
}

void screenshot(vx7::testing::XSession& session, const std::string& name)
{
    std::filesystem::create_directories(VX7_X11_OUTPUT);
    session.run("import", {"-window", "root", std::string(VX7_X11_OUTPUT) + "/" + name + ".png"});
}

} // namespace winapi::testing
