#include "x_person.h"

#include <X11/Xlib.h>

#include <chrono>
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

bool waitForKeyboardGrab(vx7::testing::XSession& session)
{
    Display* display = session.connection();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == AlreadyGrabbed) {
            return true;
        }
        if (status == GrabSuccess) {
            XUngrabKeyboard(display, CurrentTime);
        }
        XSync(display, False);
        std::this_thread::yield();
    }
    return false;
}

void clickWindow(vx7::testing::XSession& session, const std::string& window, int button)
{
    auto geometry = session.xdotool({"getwindowgeometry", "--shell", window}).value_or("");
    auto value = [&](const std::string& name) {
        auto at = geometry.find(name + "=");
        return at == std::string::npos ? 0 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    int x = value("X") + value("WIDTH") / 2;
    int y = value("Y") + value("HEIGHT") / 2;
    session.xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    session.xdotool({"click", std::to_string(button)});
}

void screenshot(vx7::testing::XSession& session, const std::string& name)
{
    std::filesystem::create_directories(VX7_X11_OUTPUT);
    session.run("import", {"-window", "root", std::string(VX7_X11_OUTPUT) + "/" + name + ".png"});
}

} // namespace winapi::testing
