#include "src/frontend/api_exception.h"

#include "src/app/session/error.h"

namespace vx7::frontend {

ApiException::ApiException(const app::session::Error& error)
    : code_(error.code()), message_(error.message()), messageFromService_(error.messageFromService()),
      data_(error.validationErrors())
{
}

ApiException::ApiException(int code, std::string_view message) : code_(code), message_(message) {}

} // namespace vx7::frontend
