#include "winapi/src/remote_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ranges>
#include <thread>
#include <utility>
#include <vector>

#include "winapi/src/bounded_lock.h"
#include "winapi/src/descriptor.h"
#include "winapi/src/name_hash.h"
#include "winapi/src/runtime_folder.h"
#include "winapi/src/window_table.h"

namespace winapi::detail {

namespace fs = std::filesystem;

namespace {

using RequestHeader = RemoteRequestHeader;
using Clock = EventLoop::Clock;
constexpr uint32_t requestMagic = remoteRequestMagic;

// A process of the user that stopped while holding a class folder's lock holds up nobody longer.
constexpr auto folderLockLimit = std::chrono::seconds(2);

// Folder names must not depend on the case of the class name, and must stay short enough for
// socket paths.
std::string classFolderName(std::u16string_view className)
{
    return hashedName(foldClassName(className));
}

// The class's folder; made (private to the user) when `create`, else empty when missing.
fs::path classFolder(std::u16string_view className, bool create)
{
    auto relative = fs::path("windows") / classFolderName(className);
    if (create) {
        return privateRuntimeSubfolder(relative);
    }
    auto runtime = privateRuntimeFolder();
    return runtime.empty() ? fs::path() : runtime / relative;
}

// A socket path longer than an address holds (a deep home folder) is reached through a
// descriptor of its folder, "/proc/self/fd/N/name", which the kernel resolves as the folder
// itself; `folder` keeps that descriptor open until the address has been used.
bool fillAddress(const std::string& path, sockaddr_un& address, Descriptor& folder)
{
    std::string usable = path;
    if (usable.size() >= sizeof address.sun_path) {
        auto file = fs::path(path);
        folder = Descriptor(open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            return false;
        }
        usable = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + file.filename().string();
        if (usable.size() >= sizeof address.sun_path) {
            return false;
        }
    }
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, usable.c_str(), usable.size() + 1);
    return true;
}

// Holds the class folder's lock: publishing a socket and removing a stale one take turns, so a
// socket is removed only when a connect made while holding the lock fails (its owner is gone),
// never while another instance is between binding and listening.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder)
        : fd_(open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (fd_ >= 0 && lockWithin(fd_, LOCK_EX, folderLockLimit) != ERROR_SUCCESS) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

int connectTo(const std::string& path, int& error, Clock::time_point deadline);

// Removes the socket when nobody listens on it any more; the caller holds the folder's lock.
// One whose listener's queue is full is alive.
bool removeIfStale(const std::string& path)
{
    int error = 0;
    int fd = connectTo(path, error, Clock::now());
    if (fd >= 0) {
        close(fd);
        return false;
    }
    return (error == ECONNREFUSED || error == ENOENT) && unlink(path.c_str()) == 0;
}

// The sockets of windows whose process ended without closing them (killed, crashed): each has
// its own name, so they would pile up. The caller holds the folder's lock.
void removeStaleSockets(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator entries(folder, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        std::error_code typeError;
        if (entries->is_socket(typeError)) {
            removeIfStale(entries->path().string());
        }
    }
}

bool peerIsSameUser(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == geteuid();
}

// A non-blocking connection to the socket, whose listener runs as the same user; -1 with the
// error when there is none. While the listener's queue is full (its process stopped or busy)
// the connect is tried again until the deadline; still full then, the error is EAGAIN.
int connectTo(const std::string& path, int& error, Clock::time_point deadline)
{
    sockaddr_un address{};
    Descriptor folder(-1);
    if (!fillAddress(path, address, folder)) {
        error = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // A full queue gives no notice when it has room again: look again after this long.
    constexpr auto recheck = std::chrono::milliseconds(10);
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINTR || (error == EAGAIN && Clock::now() < deadline)) {
            if (error == EAGAIN) {
                std::this_thread::sleep_for(recheck);
            }
            continue;
        }
        close(fd);
        return -1;
    }
    if (!peerIsSameUser(fd)) {
        error = EACCES;
        close(fd);
        return -1;
    }
    return fd;
}

class RemoteSend : public IncomingSend {
public:
    RemoteSend(HWND window, int fd, RequestHeader header, std::vector<std::byte> data)
        : window_(window), fd_(fd), header_(header), data_(std::move(data))
    {
    }
    ~RemoteSend() override { abandon(); }

    void deliver() override
    {
        COPYDATASTRUCT copyData{header_.dwData, header_.cbData, data_.empty() ? nullptr : data_.data()};
        LRESULT result = 0;
        try {
            result = callWindowProc(window_, header_.message, header_.wParam, reinterpret_cast<LPARAM>(&copyData));
        } catch (...) {
            abandon();
            throw;
        }
        int64_t reply = result;
        [[maybe_unused]] auto sent = send(fd_, &reply, sizeof reply, MSG_NOSIGNAL);
        abandon();
    }

    void abandon() noexcept override
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    HWND window_;
    int fd_;
    RequestHeader header_;
    std::vector<std::byte> data_;
};

} // namespace

struct WindowListener::Connection {
    explicit Connection(int descriptor) : fd(descriptor) {}
    ~Connection()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    // Hands the descriptor over to whoever answers the request.
    int release() { return std::exchange(fd, -1); }

    int fd;
    Clock::time_point accepted = Clock::now();
    EventLoop::WatchId watch = 0;
    RequestHeader header{};
    std::size_t headerBytes = 0;
    std::vector<std::byte> data;
    std::size_t dataBytes = 0;
};

std::unique_ptr<WindowListener> WindowListener::publish(const std::shared_ptr<EventLoop>& loop, HWND window,
                                                        std::u16string_view className)
{
    auto folder = classFolder(className, true);
    if (folder.empty()) {
        return nullptr;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%d-%llx", static_cast<int>(getpid()),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    auto path = (folder / name).string();
    sockaddr_un address{};
    Descriptor addressFolder(-1);
    if (!fillAddress(path, address, addressFolder)) {
        return nullptr;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    FolderLock lock(folder);
    if (lock.held()) {
        removeStaleSockets(folder);
    }
    auto bound = [&] { return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; };
    // A socket of this name is left by an earlier process with this id, unless it still answers.
    bool listening = lock.held() && (bound() || (errno == EADDRINUSE && removeIfStale(path) && bound()))
                     && listen(fd, 16) == 0;
    if (!listening) {
        close(fd);
        return nullptr;
    }
    int idleTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (idleTimer < 0) {
        unlink(path.c_str());
        close(fd);
        return nullptr;
    }
    std::unique_ptr<WindowListener> listener(new WindowListener(loop, window, fd, path, idleTimer));
    listener->watch_ = loop->addWatch(fd, POLLIN, [raw = listener.get()](short) { raw->acceptConnections(); });
    listener->idleWatch_ = loop->addWatch(idleTimer, POLLIN, [raw = listener.get()](short) { raw->dropIdleConnections(); });
    return listener;
}

WindowListener::WindowListener(std::weak_ptr<EventLoop> loop, HWND window, int fd, std::string path, int idleTimer)
    : loop_(std::move(loop)), window_(window), listenFd_(fd), idleTimerFd_(idleTimer), path_(std::move(path))
{
}

WindowListener::~WindowListener()
{
    if (auto loop = loop_.lock()) {
        loop->removeWatch(watch_);
        loop->removeWatch(idleWatch_);
        for (const auto& [fd, connection] : connections_) {
            loop->removeWatch(connection->watch);
        }
    }
    unlink(path_.c_str());
    close(listenFd_);
    close(idleTimerFd_);
}

void WindowListener::acceptConnections()
{
    auto loop = loop_.lock();
    if (!loop) {
        return;
    }
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        // A sender that says nothing cannot make the others wait, nor many of them pile up.
        if (!peerIsSameUser(fd) || connections_.size() >= maxRemoteConnections) {
            close(fd);
            continue;
        }
        auto connection = std::make_shared<Connection>(fd);
        connection->watch = loop->addWatch(fd, POLLIN, [this, connection](short) { readFrom(connection); });
        connections_.emplace(fd, connection);
        armIdleTimer();
    }
}

void WindowListener::armIdleTimer()
{
    itimerspec timer{};
    if (!connections_.empty()) {
        auto oldest = std::ranges::min(connections_ | std::views::values, {}, [](const auto& c) { return c->accepted; });
        auto left = std::max(oldest->accepted + remoteIdleLimit - Clock::now(), Clock::duration(1));
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        timer.it_value.tv_sec = static_cast<time_t>(seconds.count());
        timer.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - seconds).count());
    }
    timerfd_settime(idleTimerFd_, 0, &timer, nullptr);
}

void WindowListener::dropIdleConnections()
{
    uint64_t expirations = 0;
    [[maybe_unused]] auto got = read(idleTimerFd_, &expirations, sizeof expirations);
    auto now = Clock::now();
    std::vector<std::shared_ptr<Connection>> idle;
    for (const auto& [fd, connection] : connections_) {
        if (now - connection->accepted >= remoteIdleLimit) {
            idle.push_back(connection);
        }
    }
    for (const auto& connection : idle) {
        forget(connection);
    }
    armIdleTimer();
}

void WindowListener::readFrom(const std::shared_ptr<Connection>& connection)
{
    auto& c = *connection;
    for (;;) {
        std::byte* target;
        std::size_t wanted;
        if (c.headerBytes < sizeof c.header) {
            target = reinterpret_cast<std::byte*>(&c.header) + c.headerBytes;
            wanted = sizeof c.header - c.headerBytes;
        } else {
            target = c.data.data() + c.dataBytes;
            wanted = c.data.size() - c.dataBytes;
        }
        if (wanted > 0) {
            auto got = read(c.fd, target, wanted);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            if (got <= 0) {
                forget(connection);
                return;
            }
            if (c.headerBytes < sizeof c.header) {
                c.headerBytes += static_cast<std::size_t>(got);
                if (c.headerBytes < sizeof c.header) {
                    continue;
                }
                if (c.header.magic != requestMagic || c.header.message != WM_COPYDATA
                    || c.header.cbData > maxRemoteCopyDataBytes) {
                    forget(connection);
                    return;
                }
                c.data.resize(c.header.cbData);
            } else {
                c.dataBytes += static_cast<std::size_t>(got);
            }
        }
        if (c.headerBytes == sizeof c.header && c.dataBytes == c.data.size()) {
            // A sender that has given up waiting (this thread was stopped or busy) and gone is
            // not answered, and what it sent is not acted on behind its back.
            char next = 0;
            if (recv(c.fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
                forget(connection);
                return;
            }
            auto loop = loop_.lock();
            auto send = std::make_shared<RemoteSend>(window_, c.release(), c.header, std::move(c.data));
            forget(connection);
            if (loop) {
                loop->enqueueSend(std::move(send));
            }
            return;
        }
    }
}

void WindowListener::forget(const std::shared_ptr<Connection>& connection)
{
    if (auto loop = loop_.lock()) {
        loop->removeWatch(connection->watch);
    }
    std::erase_if(connections_, [&](const auto& entry) { return entry.second == connection; });
}

std::string findRemoteWindow(std::u16string_view className)
{
    auto folder = classFolder(className, false);
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        entries.push_back(entry);
    }
    // The newest window first, as the top of the z-order.
    std::ranges::sort(entries, [](const auto& a, const auto& b) {
        std::error_code ignored;
        return a.last_write_time(ignored) > b.last_write_time(ignored);
    });
    auto ownPrefix = std::to_string(getpid()) + "-";
    for (const auto& entry : entries) {
        auto name = entry.path().filename().string();
        std::error_code typeError;
        if (name.starts_with(ownPrefix) || !entry.is_socket(typeError)) {
            continue;
        }
        auto path = entry.path().string();
        int connectError = 0;
        int fd = connectTo(path, connectError, Clock::now());
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (connectError == EAGAIN) {
            // Its queue is full: the window lives, though it may not be answering.
            return path;
        }
        if (connectError == ECONNREFUSED) {
            // Left behind by a process that ended without destroying its window, or one that
            // is publishing right now: asking again under the lock tells them apart.
            FolderLock lock(folder);
            if (lock.held() && !removeIfStale(path) && fs::is_socket(path, error)) {
                return path;
            }
        }
    }
    return {};
}

std::optional<LRESULT> sendRemoteMessage(const std::string& socketPath, UINT message, WPARAM wParam, LPARAM lParam,
                                         std::optional<Clock::time_point> deadline)
{
    if (message != WM_COPYDATA) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    const auto* copyData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    DWORD size = copyData ? copyData->cbData : 0;
    if (size > maxRemoteCopyDataBytes || (size > 0 && !copyData->lpData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    int connectError = 0;
    int fd = connectTo(socketPath, connectError, deadline.value_or(Clock::time_point::max()));
    if (fd < 0) {
        SetLastError(connectError == EAGAIN ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }

    RequestHeader header{requestMagic, message, wParam, copyData ? copyData->dwData : 0, size, 0};
    std::vector<std::byte> request(sizeof header + size);
    std::memcpy(request.data(), &header, sizeof header);
    if (size > 0) {
        std::memcpy(request.data() + sizeof header, copyData->lpData, size);
    }

    struct Exchange {
        std::size_t written = 0;
        int64_t reply = 0;
        std::size_t replyBytes = 0;
        bool done = false;
    } exchange;

    auto loop = EventLoop::current();
    EventLoop::WatchId watch = 0;
    std::function<void(short)> receive = [&](short) {
        for (;;) {
            auto got = read(fd, reinterpret_cast<char*>(&exchange.reply) + exchange.replyBytes,
                            sizeof exchange.reply - exchange.replyBytes);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            if (got <= 0) {
                exchange.reply = 0;
                exchange.done = true;
                return;
            }
            exchange.replyBytes += static_cast<std::size_t>(got);
            if (exchange.replyBytes == sizeof exchange.reply) {
                exchange.done = true;
                return;
            }
        }
    };
    std::function<void(short)> transmit = [&](short) {
        while (exchange.written < request.size()) {
            auto sent = send(fd, request.data() + exchange.written, request.size() - exchange.written, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            if (sent <= 0) {
                exchange.done = true;
                return;
            }
            exchange.written += static_cast<std::size_t>(sent);
        }
        loop->removeWatch(watch);
        watch = loop->addWatch(fd, POLLIN, receive);
    };
    watch = loop->addWatch(fd, POLLOUT, transmit);
    while (!exchange.done && (!deadline || Clock::now() < *deadline)) {
        loop->processSends();
        if (!exchange.done) {
            loop->waitForEvents(deadline);
        }
    }
    loop->removeWatch(watch);
    close(fd);
    if (exchange.replyBytes == sizeof exchange.reply) {
        return static_cast<LRESULT>(exchange.reply);
    }
    // Not answered in time, or the window went away meanwhile.
    SetLastError(exchange.done ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TIMEOUT);
    return std::nullopt;
}

} // namespace winapi::detail
