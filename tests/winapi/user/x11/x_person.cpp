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
    thread_.join();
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
