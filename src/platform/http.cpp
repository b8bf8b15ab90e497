#include "src/platform/http.h"

namespace vx7::platform {

std::string_view httpFailureName(HttpFailure failure)
{
    switch (failure) {
    case HttpFailure::noAnswer:
        return "noAnswer";
    case HttpFailure::noConnection:
        return "noConnection";
    case HttpFailure::refused:
        return "refused";
    }
    return "refused";
}

} // namespace vx7::platform
