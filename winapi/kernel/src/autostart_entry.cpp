#include "winapi/src/autostart_entry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "winapi/locations.h"
#include "winapi/src/replacement_file.h"

namespace winapi::detail {

namespace fs = std::filesystem;

namespace {

// A string value of a desktop entry: backslashes and control characters escaped.
std::string escapeString(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The Exec value that runs the program with no argument: the path in double quotes, with the
// characters that are special inside them escaped, and percent signs doubled.
std::string execValue(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    return escapeString(quoted);
}

std::vector<fs::path> applicationFolders()
{
    std::vector<fs::path> folders;
    if (auto data = locations::userDataHome(); !data.empty()) {
        folders.push_back(data / "applications");
    }
    // Under the stand-in's own root only the root's folders count.
    if (locations::overrideRoot()) {
        return folders;
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string all = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= all.size()) {
        auto end = all.find(':', start);
        fs::path folder = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.is_absolute()) {
            folders.push_back(folder / "applications");
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return folders;
}

// The running program's desktop entry, named after its executable without the extension.
std::optional<fs::path> ownDesktopEntry()
{
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    auto name = executable.stem().string() + ".desktop";
    std::vector<fs::path> candidates{executable.parent_path() / name};
    for (const auto& folder : applicationFolders()) {
        candidates.push_back(folder / name);
    }
    for (const auto& candidate : candidates) {
        if (fs::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The lines of the entry's main group that say how the program looks: its name, generic name
// and comment in every language, its icon and its window class.
std::vector<std::string> appearanceLines(const fs::path& desktopEntry)
{
    std::vector<std::string> lines;
    for (const auto& line : readMainGroup(desktopEntry).value_or(std::vector<std::string>{})) {
        // The key before "=", without its "[locale]".
        auto key = line.substr(0, std::min(line.find('='), line.find('[')));
        bool shown = key == "Name" || key == "GenericName" || key == "Comment" || key == "Icon" || key == "StartupWMClass";
        if (shown && line.find('=') != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace

std::optional<std::vector<std::string>> readMainGroup(const fs::path& desktopEntry)
{
    std::ifstream in(desktopEntry);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool isAutostartEntryName(const std::string& id)
{
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos
           && id.find('\0') == std::string::npos;
}

fs::path autostartEntryPath(const fs::path& folder, const std::string& id)
{
    return folder / (id + ".desktop");
}

int writeAutostartEntry(const fs::path& entry, const std::string& id, const std::string& program)
{
    std::error_code error;
    fs::create_directories(entry.parent_path(), error);
    if (error) {
        return error.value();
    }
    std::vector<std::string> appearance;
    if (auto own = ownDesktopEntry()) {
        appearance = appearanceLines(*own);
    }
    auto named = [](const std::string& line) { return line.starts_with("Name="); };
    if (std::none_of(appearance.begin(), appearance.end(), named)) {
        appearance.insert(appearance.begin(), "Name=" + escapeString(id));
    }
    std::string text = "[Desktop Entry]\nType=Application\n";
    for (const auto& line : appearance) {
        text += line + "\n";
    }
    // The session skips the entry once the program is gone (uninstalled) instead of trying to
    // start it at every log-in.
    text += "TryExec=" + escapeString(program) + "\nExec=" + execValue(program) + "\nX-GNOME-Autostart-enabled=true\n";
    return writeReplacementFile(entry, text);
}

int removeAutostartEntry(const fs::path& entry)
{
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) {
        return errno;
    }
    return 0;
}

} // namespace winapi::detail
