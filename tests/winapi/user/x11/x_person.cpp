#include "x_person.h"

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
    join();
}

void XPerson::join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

HWND makeTestWindow(const char16_t* className, WNDPROC procedure)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, className, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

std::string waitForTitle(vx7::testing::XSession& session, const std::string& title)
{
    return vx7::testing::waitForWindow(session, "^" + title + "$");
}

void takeScreenshot(vx7::testing::XSession& session, const std::string& name)
{
    vx7::testing::screenshot(session, std::filesystem::path(VX7_X11_OUTPUT) / (name + ".png"));
}

} // namespace winapi::testing
