// The program's constructor, apart from the rest of App: createFrontend is defined by the
// platform's frontend library, which only the program links; tests pass a factory instead.

#include "src/app/app.h"

namespace vx7::app {

App::App(std::span<const std::string_view> args) : App(args, frontend::createFrontend) {}

} // namespace vx7::app
