#include "src/app/app.h"

namespace vx7::app {

void App::quit()
{
    terminating.store(true, std::memory_order_release);
}

} // namespace vx7::app
