// Named mutexes on flock.

#include "winapi/mutex.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "winapi/handles.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/kernel_objects.h"
#include "winapi/src/name_hash.h"
#include "winapi/src/runtime_folder.h"

namespace winapi::detail {

namespace {

inline constexpr std::size_t maxNameLength = 260;

// One per name in this process (unnamed ones each have their own); every handle holds a
// reference. Ownership belongs to a thread of this process and, through the lock on the file,
// to this process among the user's processes.
class MutexState {
public:
    MutexState(std::string key, int fd) : key_(std::move(key)), fd_(fd) {}
    ~MutexState();

    const std::string& key() const { return key_; }
    DWORD acquire(DWORD milliseconds);
    bool release();

private:
    // With mutex_ held: takes the file lock; WAIT_TIMEOUT when another process has it.
    DWORD lockFile();
    bool ownerThreadIsGone() const;

    const std::string key_;
    const int fd_;
    std::mutex mutex_;
    std::condition_variable released_;
    pid_t ownerThread_ = 0;
    unsigned recursion_ = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<MutexState>> named;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

MutexState::~MutexState()
{
    if (fd_ >= 0) {
        // Still owned: the file keeps the owner's mark, so the next owner sees it abandoned.
        close(fd_);
    }
    if (!key_.empty()) {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.named.find(key_);
        if (it != r.named.end() && it->second.expired()) {
            r.named.erase(it);
        }
    }
}

bool MutexState::ownerThreadIsGone() const
{
    return syscall(SYS_tgkill, getpid(), ownerThread_, 0) != 0 && errno == ESRCH;
}

DWORD MutexState::lockFile()
{
    if (fd_ < 0) {
        return WAIT_OBJECT_0;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? WAIT_TIMEOUT : WAIT_FAILED;
    }
    // The owner writes its process id; finding one means the last owner ended without releasing.
    struct stat status {};
    bool abandoned = fstat(fd_, &status) == 0 && status.st_size > 0;
    char mark[32];
    int length = std::snprintf(mark, sizeof mark, "%d\n", static_cast<int>(getpid()));
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, mark, static_cast<std::size_t>(length), 0) != length) {
        flock(fd_, LOCK_UN);
        return WAIT_FAILED;
    }
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

DWORD MutexState::acquire(DWORD milliseconds)
{
    using Clock = std::chrono::steady_clock;
    // Another process gives no notice when it lets go: look again after this long.
    constexpr auto recheck = std::chrono::milliseconds(10);
    auto deadline = milliseconds == INFINITE ? Clock::time_point::max()
                                             : Clock::now() + std::chrono::milliseconds(milliseconds);
    auto self = static_cast<pid_t>(gettid());
    std::unique_lock lock(mutex_);
    if (ownerThread_ == self) {
        ++recursion_;
        return WAIT_OBJECT_0;
    }
    bool abandonedHere = false;
    for (;;) {
        if (ownerThread_ != 0 && ownerThreadIsGone()) {
            // A thread of ours ended while owning it.
            ownerThread_ = 0;
            recursion_ = 0;
            abandonedHere = true;
            if (fd_ >= 0) {
                flock(fd_, LOCK_UN);
            }
        }
        if (ownerThread_ == 0) {
            DWORD result = lockFile();
            if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
                ownerThread_ = self;
                recursion_ = 1;
                return abandonedHere ? WAIT_ABANDONED : result;
            }
            if (result == WAIT_FAILED) {
                SetLastError(win32ErrorFromErrno(errno));
                return WAIT_FAILED;
            }
        }
        auto now = Clock::now();
        if (now >= deadline) {
            return WAIT_TIMEOUT;
        }
        released_.wait_until(lock, std::min(deadline, now + recheck));
    }
}

bool MutexState::release()
{
    std::lock_guard lock(mutex_);
    if (ownerThread_ != static_cast<pid_t>(gettid())) {
        return false;
    }
    if (--recursion_ == 0) {
        ownerThread_ = 0;
        if (fd_ >= 0) {
            [[maybe_unused]] auto truncated = ftruncate(fd_, 0);
            flock(fd_, LOCK_UN);
        }
        released_.notify_all();
    }
    return true;
}

// The lock file's name: the mutex's name with every character outside a safe set written as
// %XXXX; very long names by a hash instead.
std::string fileNameFor(std::u16string_view name)
{
    std::string file;
    for (char16_t c : name) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
            || c == u'_' || c == u'.') {
            file += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "%%%04X", static_cast<unsigned>(c));
            file += escaped;
        }
    }
    if (file.size() > 200 || file.starts_with('.')) {
        file = "h-" + hashedName(name);
    }
    return file;
}

std::shared_ptr<MutexState> openNamed(std::u16string_view name, bool& existed)
{
    // The session's namespace is the only one.
    if (name.starts_with(u"Local\\")) {
        name.remove_prefix(6);
    }
    auto key = fileNameFor(name);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto existing = r.named[key].lock()) {
        existed = true;
        return existing;
    }
    auto folder = privateRuntimeSubfolder("mutex");
    if (folder.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto path = folder / key;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return nullptr;
    }
    auto state = std::make_shared<MutexState>(key, fd);
    r.named[key] = state;
    return state;
}

MutexState& stateOf(HandleSlot& slot)
{
    return **static_cast<std::shared_ptr<MutexState>*>(slot.object);
}

} // namespace

DWORD waitForMutex(HandleSlot& slot, DWORD milliseconds)
{
    return stateOf(slot).acquire(milliseconds);
}

void closeMutex(HandleSlot& slot)
{
    delete static_cast<std::shared_ptr<MutexState>*>(slot.object);
}

} // namespace winapi::detail

using namespace winapi::detail;

HANDLE CreateMutexExW(LPSECURITY_ATTRIBUTES, LPCWSTR name, DWORD flags, DWORD)
{
    std::shared_ptr<MutexState> state;
    bool existed = false;
    if (name) {
        std::u16string_view view(name);
        if (view.size() > maxNameLength) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        state = openNamed(view, existed);
        if (!state) {
            return nullptr;
        }
    } else {
        state = std::make_shared<MutexState>(std::string(), -1);
    }
    auto* reference = new std::shared_ptr<MutexState>(std::move(state));
    HANDLE handle = allocateHandle(HandleKind::Mutex, -1, 0, reference);
    if (!handle) {
        delete reference;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & CREATE_MUTEX_INITIAL_OWNER) {
        WaitForSingleObject(handle, INFINITE);
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto* slot = handleSlot(mutex, HandleKind::Mutex);
    if (!slot) {
        return FALSE;
    }
    if (!stateOf(*slot).release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
