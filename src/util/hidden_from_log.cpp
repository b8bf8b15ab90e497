#include "src/util/hidden_from_log.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vx7::util {

namespace {

constexpr std::string_view maskText = "****";
// A byte that is not part of a UTF-8 character compares equal only to the same byte.
constexpr char32_t firstStrayByte = 0x110000;

// One character of the text at the byte `at`, case-folded, and the byte after it. Decoding from
// any character's start gives the characters a reading from the beginning gives.
std::pair<char32_t, std::size_t> foldedAt(std::string_view text, std::size_t at)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t start = at;
    UChar32 character = 0;
    U8_NEXT(bytes, at, text.size(), character);
    if (character < 0) {
        return {firstStrayByte + bytes[start], start + 1};
    }
    return {static_cast<char32_t>(u_foldCase(character, U_FOLD_CASE_DEFAULT)), at};
}

std::vector<char32_t> fold(std::string_view text)
{
    std::vector<char32_t> folded;
    for (std::size_t at = 0; at < text.size();) {
        auto [value, next] = foldedAt(text, at);
        folded.push_back(value);
        at = next;
    }
    return folded;
}

// The end of the pattern's occurrence that starts at `at`, whose first character was read.
std::optional<std::size_t> matchEnd(std::string_view line, std::size_t afterFirst, const std::vector<char32_t>& pattern)
{
    std::size_t at = afterFirst;
    for (std::size_t k = 1; k < pattern.size(); ++k) {
        if (at >= line.size()) {
            return std::nullopt;
        }
        auto [value, next] = foldedAt(line, at);
        if (value != pattern[k]) {
            return std::nullopt;
        }
        at = next;
    }
    return at;
}

// The text as typed and as a JSON string's content, in the forms the program writes.
std::vector<std::string> forms(const std::string& text)
{
    std::vector<std::string> result{text};
    for (bool ascii : {false, true}) {
        auto quoted = nlohmann::json(text).dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
        auto inner = quoted.substr(1, quoted.size() - 2);
        if (std::find(result.begin(), result.end(), inner) == result.end()) {
            result.push_back(std::move(inner));
        }
    }
    return result;
}

struct Registry {
    std::mutex mutex;
    std::map<std::uint64_t, std::vector<std::string>> texts;
    std::uint64_t lastId = 0;
    std::atomic<bool> any{false};
};

// Never destroyed: a line may be logged while the program ends.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

HiddenFromLog::HiddenFromLog(std::vector<std::string> texts)
{
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    if (texts.empty()) {
        return;
    }
    auto& hidden = registry();
    std::lock_guard lock(hidden.mutex);
    id_ = ++hidden.lastId;
    hidden.texts.emplace(id_, std::move(texts));
    hidden.any = true;
}

HiddenFromLog::~HiddenFromLog()
{
    if (id_ == 0) {
        return;
    }
    auto& hidden = registry();
    std::lock_guard lock(hidden.mutex);
    hidden.texts.erase(id_);
    hidden.any = !hidden.texts.empty();
}

bool anyHiddenFromLog()
{
    return registry().any;
}

std::string maskHiddenFromLog(std::string_view line)
{
    std::vector<std::string> texts;
    {
        auto& hidden = registry();
        std::lock_guard lock(hidden.mutex);
        for (const auto& [id, some] : hidden.texts) {
            texts.insert(texts.end(), some.begin(), some.end());
        }
    }
    return maskTexts(line, texts);
}

std::string maskTexts(std::string_view line, std::span<const std::string> texts)
{
    std::vector<std::vector<char32_t>> patterns;
    for (const auto& text : texts) {
        if (text.empty()) {
            continue;
        }
        for (const auto& form : forms(text)) {
            patterns.push_back(fold(form));
        }
    }
    // Read once, without a copy of the line: a reply may be large.
    std::string masked;
    std::size_t kept = 0;
    std::optional<std::pair<std::size_t, std::size_t>> open;
    auto close = [&] {
        masked.append(line.substr(kept, open->first - kept)).append(maskText);
        kept = open->second;
        open.reset();
    };
    for (std::size_t at = 0; at < line.size() && !patterns.empty();) {
        auto [first, next] = foldedAt(line, at);
        for (const auto& pattern : patterns) {
            if (pattern.front() != first) {
                continue;
            }
            if (auto end = matchEnd(line, next, pattern)) {
                // Overlapping or touching occurrences become one mask.
                if (open && at <= open->second) {
                    open->second = std::max(open->second, *end);
                } else {
                    if (open) {
                        close();
                    }
                    open.emplace(at, *end);
                }
            }
        }
        at = next;
    }
    if (!open && kept == 0) {
        return std::string(line);
    }
    if (open) {
        close();
    }
    masked.append(line.substr(kept));
    return masked;
}

} // namespace vx7::util
