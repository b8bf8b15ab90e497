#include "src/app/offline/download_manager.h"

#include <cerrno>
#include <system_error>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/platform/platform.h"
#include "src/util/atomic_file.h"
#include "src/util/hidden_from_log.h"
#include "src/util/sqlite/database.h"
#include "src/util/thread_pool.h"

namespace vx7::app::offline {

namespace {

// A dictionary file is far smaller; the body goes straight to the file, never into memory.
constexpr std::size_t dictionaryLimit = std::size_t{1} << 30;

// Receives the body on the HTTP thread and writes it to the temporary file as it arrives. Its
// failures name the file, whose path holds the service's id of the dictionary.
class BodyWriter {
public:
    explicit BodyWriter(util::AtomicFile& file) : file_(file) {}

    // Runs on the pool; empty when the temporary file is open.
    std::string open()
    {
        if (!file_.open()) {
            return fmt::format("Error creating file {}: {}", util::loggableOutsideText(file_.target().string()),
                               std::generic_category().message(errno));
        }
        return {};
    }
    bool write(std::span<const uint8_t> piece)
    {
        if (piece.empty()) {
            return true;
        }
        failed_ = failed_ || !file_.write(piece);
        written_ = written_ || !failed_;
        return !failed_;
    }
    // Runs on the pool once the transfer has ended. Empty when a body was written and flushed.
    std::string finish()
    {
        auto shown = util::loggableOutsideText(file_.target().string());
        if (failed_ || !written_) {
            return fmt::format("Error writing to file {}", shown);
        }
        if (!file_.flush() || !file_.close()) {
            return fmt::format("Error flushing to file {}", shown);
        }
        return {};
    }
    bool failed() const { return failed_; }

private:
    util::AtomicFile& file_;
    bool failed_ = false;
    bool written_ = false;
};

// Runs on the pool. Empty when SQLite finds the file sound; it also refuses a truncated file,
// one shorter than its header says.
std::string checkDatabaseFile(const std::filesystem::path& path)
{
    try {
        util::sqlite::Database database(path);
        auto rows = database.execute("PRAGMA quick_check");
        if (rows.size() != 1 || util::sqlite::column<std::string>(rows[0], 0) != "ok") {
            return "the database is damaged";
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Runs on the main thread. Empty when the file opens as a dictionary of that id.
lazy<std::string> checkDictionary(const TerminationFlag& app, std::filesystem::path path, std::string dictionaryId,
                                  int revision)
{
    try {
        auto dictionary = std::make_shared<DictionaryDatabase>(app, path, revision);
        co_await dictionary->open();
        co_await dictionary->loadAssets();
        if (dictionary->id() != dictionaryId) {
            co_return fmt::format("the file holds dictionary {}", util::loggableOutsideText(dictionary->id()));
        }
    } catch (const std::exception& e) {
        co_return e.what();
    }
    co_return std::string();
}

} // namespace

bool DownloadManager::State::accept(const std::string& dictionaryId, int revision, int& snapshot)
{
    std::lock_guard lock(stateMutex);
    if (!pending.try_emplace(dictionaryId, revision).second) {
        return false;
    }
    snapshot = generation;
    return true;
}

bool DownloadManager::State::isCancelled(int snapshot)
{
    std::lock_guard lock(stateMutex);
    return generation != snapshot;
}

bool DownloadManager::State::release(const std::string& dictionaryId, int snapshot)
{
    std::lock_guard lock(stateMutex);
    if (generation != snapshot) {
        return true;
    }
    pending.erase(dictionaryId);
    return false;
}

DownloadManager::DownloadManager(const TerminationFlag& app) : state(std::make_shared<State>(app)) {}

lazy<bool> DownloadManager::download(std::string dictionaryId, int revision, std::string url)
{
    if (url.empty()) {
        throw std::runtime_error("Download url is empty");
    }
    // The id names a folder: one from outside must not reach beyond the dictionaries folder.
    if (!isPlainDictionaryId(dictionaryId)) {
        throw std::runtime_error(fmt::format("Invalid dictionary id {}", util::loggableOutsideText(dictionaryId)));
    }
    co_return co_await download(dictionaryId, revision, url, state);
}

void DownloadManager::cancelAll()
{
    std::lock_guard lock(state->stateMutex);
    state->pending.clear();
    ++state->generation;
}

bool DownloadManager::isPending(const std::string& dictionaryId) const
{
    std::lock_guard lock(state->stateMutex);
    return state->pending.contains(dictionaryId);
}

lazy<bool> DownloadManager::download(std::string dictionaryId, int revision, std::string url,
                                     std::shared_ptr<State> state)
{
    // The service chose the id and the revision, and the reason phrase and the file's id below:
    // a log-in may be running when a line names them.
    auto shown = [&dictionaryId, revision] {
        return fmt::format("{} revision {}", util::loggableOutsideText(dictionaryId),
                           util::loggableOutsideText(std::to_string(revision)));
    };
    SPDLOG_INFO("Queuing download of offline dictionary {}", shown());
    int snapshot = 0;
    if (!state->accept(dictionaryId, revision, snapshot)) {
        co_return false;
    }

    util::AtomicFile file(dictionaryFilePath(dictionaryId, revision));
    BodyWriter writer(file);
    std::optional<platform::HttpResponse> response;
    std::exception_ptr transferError;
    {
        co_await state->transferMutex.lock();
        std::unique_lock<AsyncMutex> transferLock(state->transferMutex, std::adopt_lock);
        if (state->isCancelled(snapshot)) {
            SPDLOG_INFO("Cancelled download of offline dictionary {}", shown());
            co_return false;
        }
        SPDLOG_INFO("Downloading offline dictionary {}", shown());
        try {
            co_await util::resumeOnThreadPool();
            auto openError = writer.open();
            co_await util::resumeOnMainThread();
            if (!openError.empty()) {
                throw std::runtime_error(openError);
            }
            platform::HttpRequest request(url, "GET");
            request.setMaxResponseSize(dictionaryLimit);
            request.setResponseSink([&writer](std::span<const uint8_t> piece) { return writer.write(piece); });
            response.emplace(co_await platform::sendHttpRequest(request));
        } catch (...) {
            transferError = std::current_exception();
        }
        // Releasing may run the next queued download's transfer up to its first wait.
    }
    if (transferError && !writer.failed()) {
        state->release(dictionaryId, snapshot);
        std::rethrow_exception(transferError);
    }
    if (response && response->statusCode() != 200) {
        state->release(dictionaryId, snapshot);
        throw std::runtime_error(fmt::format("Server responded {} {}", response->statusCode(),
                                             util::loggableOutsideText(response->reason())));
    }

    co_await util::resumeOnThreadPool();
    auto error = writer.finish();
    auto damage = error.empty() ? checkDatabaseFile(file.temporaryPath()) : std::string();
    co_await util::resumeOnMainThread();
    response.reset();
    if (error.empty() && damage.empty()) {
        damage = co_await checkDictionary(state->app, file.temporaryPath(), dictionaryId, revision);
    }
    if (!damage.empty()) {
        error = fmt::format("Downloaded file of offline dictionary {} is not a valid dictionary: {}", shown(), damage);
    }
    if (state->release(dictionaryId, snapshot) && error.empty()) {
        error = fmt::format("Cancelled download of offline dictionary {}", shown());
    }
    if (!error.empty()) {
        throw std::runtime_error(error);
    }
    try {
        file.commit();
    } catch (const std::filesystem::filesystem_error& failure) {
        throw std::runtime_error(fmt::format("Error renaming file {}: {}",
                                             util::loggableOutsideText(file.target().string()),
                                             failure.code().message()));
    }
    co_return true;
}

} // namespace vx7::app::offline
