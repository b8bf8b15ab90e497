#include "winapi/src/devtools_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "winapi/process_start.h"
#include "winapi/src/pidfd.h"

namespace winapi::webview2 {

namespace {

void closeIfOpen(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Waits for the process's end, reading and dropping what it still writes meanwhile: a browser
// whose pipe is full could not finish writing, and so not end.
bool waitEnded(int processFd, int replyFd, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entries[2] = {{processFd, POLLIN, 0}, {replyFd, POLLIN, 0}};
        const int ready = poll(entries, replyFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (entries[0].revents != 0) {
            return true;
        }
        if (entries[1].revents != 0) {
            char chunk[65536];
            if (read(replyFd, chunk, sizeof chunk) == 0) {
                replyFd = -1;
            }
        }
    }
}

// Runs the work now on the loop's own thread, else on that thread when its loop dispatches.
void onOwnerThread(detail::EventLoop& loop, detail::Work work)
{
    if (loop.isOwnerThread()) {
        work();
    } else {
        loop.postWork(std::move(work));
    }
}

} // namespace

std::unique_ptr<DevToolsPipe> DevToolsPipe::start(const std::string& program, const std::vector<std::string>& arguments,
                                                  const std::filesystem::path& logFile,
                                                  std::shared_ptr<detail::EventLoop> loop, Callbacks callbacks,
                                                  int* errorNumber)
{
    int commands[2];
    int replies[2];
    if (pipe2(commands, O_CLOEXEC) != 0) {
        *errorNumber = errno;
        return nullptr;
    }
    if (pipe2(replies, O_CLOEXEC) != 0) {
        *errorNumber = errno;
        close(commands[0]);
        close(commands[1]);
        return nullptr;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (auto& argument : argv) {
        argp.push_back(argument.data());
    }
    argp.push_back(nullptr);

    // The engine reads commands on 3 and writes replies on 4; its output goes to the log.
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    int spawned = input < 0 || log < 0 ? errno : 0;
    pid_t pid = -1;
    if (spawned == 0) {
        const KeptDescriptor kept[] = {{input, 0}, {log, 1}, {log, 2}, {commands[0], 3}, {replies[1], 4}};
        pid = ProcessStart(kept).start(program.c_str(), argp.data(), nullptr, spawned);
    }
    for (int fd : {input, log, commands[0], replies[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    if (spawned != 0) {
        *errorNumber = spawned;
        close(commands[1]);
        close(replies[0]);
        return nullptr;
    }

    // Read where the messages are handled: a thread between the browser and the loop would cost
    // every request a second wake-up.
    fcntl(replies[0], F_SETFL, fcntl(replies[0], F_GETFL) | O_NONBLOCK);
    std::unique_ptr<DevToolsPipe> pipe(new DevToolsPipe);
    pipe->pid_ = pid;
    pipe->pidFd_ = detail::openProcessDescriptor(pid);
    pipe->commandFd_ = commands[1];
    pipe->stopFd_ = eventfd(0, EFD_CLOEXEC);
    pipe->loop_ = loop;
    pipe->reader_ = std::make_shared<Reader>(replies[0], loop, std::move(callbacks));
    onOwnerThread(*loop, [reader = pipe->reader_, loop] {
        reader->watch = loop->addWatch(reader->fd, POLLIN, [reader](short) { reader->onReadable(); });
    });
    if (pipe->pidFd_ >= 0) {
        pipe->reaper_ = std::thread(&DevToolsPipe::reapWhenEnded, pipe.get());
    }
    return pipe;
}

DevToolsPipe::~DevToolsPipe()
{
    {
        std::lock_guard lock(writeMutex_);
        closeIfOpen(commandFd_);
    }
    // Messages that come now have nobody left to handle them.
    if (pidFd_ >= 0 && !waitEnded(pidFd_, reader_ ? reader_->fd : -1, std::chrono::seconds(5))) {
        syscall(SYS_pidfd_send_signal, pidFd_, SIGKILL, nullptr, 0);
    }
    if (pidFd_ < 0) {
        kill(pid_, SIGKILL);
    }
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = write(stopFd_, &one, sizeof one);
    if (reaper_.joinable()) {
        reaper_.join();
    }
    int status = 0;
    while (!reaped_ && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    closeIfOpen(pidFd_);
    closeIfOpen(stopFd_);
    // The read side closes once its loop lets it go; a loop that ended let it go already.
    if (auto loop = loop_.lock()) {
        onOwnerThread(*loop, [reader = std::move(reader_), weak = loop_] {
            if (auto owner = weak.lock()) {
                owner->removeWatch(reader->watch);
            }
        });
    }
}

bool DevToolsPipe::send(const std::string& message)
{
    std::lock_guard lock(writeMutex_);
    if (commandFd_ < 0) {
        return false;
    }
    std::string framed = message;
    framed.push_back('\0');
    std::size_t done = 0;
    while (done < framed.size()) {
        const ssize_t n = write(commandFd_, framed.data() + done, framed.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // EPIPE: the browser no longer reads; later commands are not even tried.
            closeIfOpen(commandFd_);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

DevToolsPipe::Reader::Reader(int fd, std::weak_ptr<detail::EventLoop> loop, Callbacks callbacks)
    : fd(fd), loop(std::move(loop)), callbacks(std::move(callbacks))
{
}

DevToolsPipe::Reader::~Reader()
{
    close(fd);
}

void DevToolsPipe::Reader::onReadable()
{
    const auto owner = loop.lock();
    if (!owner || ended) {
        return;
    }
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        ended = true;
        owner->removeWatch(watch);
        owner->postWork([onEnd = callbacks.onEnd] { onEnd(); });
        return;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::vector<std::string> messages;
    std::size_t start = 0;
    for (std::size_t end; (end = buffer.find('\0', start)) != std::string::npos; start = end + 1) {
        messages.push_back(buffer.substr(start, end - start));
    }
    buffer.erase(0, start);
    // Handled as posted work, as any loop that dispatches runs it, not within a wait that only
    // looks at descriptors.
    if (!messages.empty()) {
        owner->postWorkFromWatch([onMessage = callbacks.onMessage, messages = std::move(messages)]() mutable {
            for (auto& message : messages) {
                onMessage(std::move(message));
            }
        });
    }
}

void DevToolsPipe::reapWhenEnded()
{
    for (;;) {
        pollfd entries[2] = {{pidFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (entries[0].revents != 0) {
            // The pid is still ours until it is reaped here, so no other process can have taken it.
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            return;
        }
        if (entries[1].revents != 0) {
            return;
        }
    }
}

} // namespace winapi::webview2
