#include "src/util/mime_type.h"

#include <map>
#include <string>

namespace vx7::util {

std::string_view mimeType(std::string_view path)
{
    static const std::map<std::string, std::string, std::less<>> types{
        {".html", "text/html; charset=UTF-8"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".svg", "image/svg+xml"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
    };
    auto point = path.rfind('.');
    std::string_view extension = point == std::string_view::npos ? std::string_view() : path.substr(point);
    auto it = types.find(extension);
    return it == types.end() ? std::string_view("application/octet-stream") : std::string_view(it->second);
}

} // namespace vx7::util
