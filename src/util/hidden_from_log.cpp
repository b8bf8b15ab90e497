#include "src/util/hidden_from_log.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vx7::util {

namespace {

constexpr std::string_view maskText = "****";
// A byte that is not part of a UTF-8 character compares equal only to the same byte.
constexpr char32_t firstStrayByte = 0x110000;

// A text as compared: one case-folded value per character, with the byte where each starts.
struct FoldedText {
    std::vector<char32_t> values;
    std::vector<std::size_t> starts;
};

FoldedText fold(std::string_view text)
{
    FoldedText folded;
    folded.values.reserve(text.size());
    folded.starts.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::size_t length = text.size();
    for (std::size_t at = 0; at < length;) {
        const std::size_t start = at;
        UChar32 character = 0;
        U8_NEXT(bytes, at, length, character);
        char32_t value = 0;
        if (character < 0) {
            at = start + 1;
            value = firstStrayByte + bytes[start];
        } else {
            value = static_cast<char32_t>(u_foldCase(character, U_FOLD_CASE_DEFAULT));
        }
        folded.values.push_back(value);
        folded.starts.push_back(start);
    }
    return folded;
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
            patterns.push_back(fold(form).values);
        }
    }
    if (patterns.empty()) {
        return std::string(line);
    }
    auto folded = fold(line);
    const auto count = folded.values.size();
    auto byteAt = [&](std::size_t unit) { return unit < count ? folded.starts[unit] : line.size(); };
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (const auto& pattern : patterns) {
        for (std::size_t at = 0; at + pattern.size() <= count; ++at) {
            if (std::equal(pattern.begin(), pattern.end(), folded.values.begin() + static_cast<std::ptrdiff_t>(at))) {
                found.emplace_back(byteAt(at), byteAt(at + pattern.size()));
            }
        }
    }
    if (found.empty()) {
        return std::string(line);
    }
    // Overlapping or touching occurrences become one mask.
    std::sort(found.begin(), found.end());
    std::string masked;
    masked.reserve(line.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < found.size();) {
        auto [begin, end] = found[i];
        for (++i; i < found.size() && found[i].first <= end; ++i) {
            end = std::max(end, found[i].second);
        }
        masked.append(line.substr(kept, begin - kept)).append(maskText);
        kept = end;
    }
    masked.append(line.substr(kept));
    return masked;
}

} // namespace vx7::util
