/*
 * End-to-end tests that drive Updater against a loopback HTTP server, which two host mappings put
 * in place of the maker's manifest and package hosts. The fixture keeps the manifest, its status
 * and the package under one mutex, because the server's handlers read them on their own threads
 * while the test thread rewrites them through the serve functions. Each cycle builds a fresh
 * Updater, checks for an update and then cleans up old ones. Tests then compare the logged lines,
 * the bootstrapper's machine-wide registry values and the folder names under the updates
 * directory. Whatever a test serves must be set before it runs a cycle.
 */
#include "updater/updater.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/endless_body.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/updater/recording_logger.h"
#include "updater/format.h"
#include "updater/sha256.h"
#include "winapi/registry.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/testing/internet_handles.h"

namespace {

namespace fs = std::filesystem;
using vx7::testing::ChildProcess;
using vx7::testing::EndlessBody;
using vx7::testing::gzip;
using vx7::testing::tarArchive;
using vx7::testing::TarEntry;
using vx7::updater::Updater;

// Despite its name, this returns the lowercase hex of the SHA-256 digest of the bytes rather than
// of the bytes themselves: 32 digest bytes give 64 characters, the form the manifest's checksum
// takes.
std::string hex(const std::vector<uint8_t>& bytes)
{
    auto digest = vx7::updater::sha256(bytes, {});
    std::string text;
    for (auto byte : digest) {
        text += fmt::format("{:02x}", byte);
    }
    return text;
}

std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The exact bytes of a machine-wide value, or "absent".
std::string machineValue(const char16_t* key, const char16_t* name)
{
    HKEY handle = nullptr;
    // A key that cannot be opened and a value that cannot be read both give "absent", so the tests
    // cannot tell the two apart.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        return "absent";
    }
    DWORD type = 0;
    std::string data(256, '\0');
    // The size goes in as the buffer's capacity and comes back as the value's length; resizing to
    // it keeps exactly the stored bytes, so a stored terminating null would show in the result.
    DWORD size = static_cast<DWORD>(data.size());
    auto status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) {
        return "absent";
    }
    data.resize(size);
    // The type number leads, so a REG_SZ value (type 1) holding "1.0" in UTF-16 compares equal to
    // "1:" followed by those six bytes.
    return std::to_string(type) + ":" + data;
}

std::string utf16Bytes(const std::u16string& text)
{
    // Two bytes per code unit in host byte order, with no terminator, to match what machineValue
    // returns for a string value.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

void setMachineNumber(const char16_t* name, DWORD value)
{
    HKEY key = nullptr;
    // ASSERT_EQ inside a void helper leaves only this helper on failure; the calling test goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Valmerik.com\\vx7\\updater", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

constexpr const char16_t* bootstrapperKey = u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper";

class UpdaterEndToEnd : public ::testing::Test {
protected:
    void serve(const std::string& version, const std::vector<uint8_t>& package, int64_t sizeDelta = 0,
               std::string checksum = {}, std::string url = {})
    {
        std::lock_guard lock(mutex_);
        // The package is copied, so a later change to the caller's vector does not reach the
        // server; endlessManifest_ is cleared because the manifest handler prefers it over
        // manifest_.
        package_ = package;
        endlessManifest_.reset();
        // sizeDelta shifts only the announced size, not what is served: -1 announces one byte less
        // than the download delivers. An empty checksum or URL means the true digest or
        // packageUrl().
        nlohmann::json manifest{{"version", version},
                                {"url", url.empty() ? packageUrl() : url},
                                {"size", static_cast<int64_t>(package.size()) + sizeDelta},
                                {"checksum", checksum.empty() ? hex(package) : checksum}};
        manifest_ = manifest.dump();
    }

    void serveManifest(std::string manifest, int status = 200)
    {
        std::lock_guard lock(mutex_);
        manifest_ = std::move(manifest);
        manifestStatus_ = status;
        endlessManifest_.reset();
    }

    void serveEndlessManifest(EndlessBody::Encoding encoding)
    {
        std::lock_guard lock(mutex_);
        // Stays in effect until serve or serveManifest clears it.
        endlessManifest_ = std::make_unique<EndlessBody>(encoding);
    }

    // On a host of the maker's other than the manifest's, which the host map sends to the server.
    static std::string packageUrl() { return "https://packages.valmerik.com/packages/vx7.tar.gz"; }

    std::vector<std::string> cycle()
    {
        // A fresh Updater per cycle, so nothing carries over between cycles but files, registry
        // values and the logger.
        Updater updater(logger_);
        updater.checkForUpdates({});
        // Clean-up runs after the check, so a version installed in this cycle is already there
        // when old folders are judged.
        updater.removeOldUpdates({});
        // The tests compare the result with only this cycle's lines.
        return logger_.take();
    }

    // A package made by the system's tar in the ustar format.
    std::vector<uint8_t> realPackage()
    {
        auto source = temp_.path() / "package";
        fs::create_directories(source / "lib");
        std::ofstream(source / "vx7.exe") << "#!/bin/sh\necho vx7 \"$@\"\n";
        // The executable bit matters: a vx7.exe without it is refused, as the failure cases show.
        fs::permissions(source / "vx7.exe", static_cast<fs::perms>(0755));
        std::ofstream(source / "lib" / "data.txt") << "data";
        auto archive = temp_.path() / "package.tar.gz";
        // ustar is chosen because the updater rejects the GNU magic, as the "gnu archive" case
        // shows.
        ChildProcess tar("/usr/bin/tar", {"--format=ustar", "-czf", archive.string(), "-C", source.string(), "vx7.exe", "lib"});
        auto status = tar.wait();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        return readBytes(archive);
    }

    // The stand-in counts (and reports) every WinHTTP call with a closed handle.
    void TearDown() override { EXPECT_EQ(winapi::testing::winHttpCallsOnClosedHandles(), closedHandleCalls_); }

    // Resolved under the scoped root, so each test sees its own folder.
    static fs::path updates() { return Updater::updatesDirectory(); }

    static void makeVersionFolder(const std::string& name)
    {
        fs::create_directories(updates() / name);
        std::ofstream(updates() / name / "vx7.exe") << "old";
    }

    std::vector<std::string> folders() const
    {
        std::vector<std::string> names;
        // An updates folder that was never created yields an empty list rather than an exception.
        if (fs::exists(updates())) {
            for (const auto& entry : fs::directory_iterator(updates())) {
                names.push_back(entry.path().filename().string());
            }
        }
        // Sorted, since directory order is unspecified and the tests compare whole vectors.
        std::ranges::sort(names);
        return names;
    }

    // Declared first, so the count is taken before any other member makes a WinHTTP call; TearDown
    // requires that it did not grow.
    std::size_t closedHandleCalls_ = winapi::testing::winHttpCallsOnClosedHandles();
    vx7::testing::TempDir temp_;
    // Needs temp_, which is declared just above and so is built first.
    winapi::testing::ScopedWinapiRoot root_{temp_.path() / "root"};
    vx7::testing::RecordingLogger logger_;
    std::mutex mutex_;
    std::string manifest_;
    int manifestStatus_ = 200;
    std::vector<uint8_t> package_;
    std::unique_ptr<EndlessBody> endlessManifest_;
    // After what its handlers use, which are in place before its threads start.
    vx7::testing::LoopbackServer server_{[this](httplib::Server& server) {
        // An endless body wins over the stored manifest and its status.
        server.Get("/vx7/update.json", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            if (endlessManifest_) {
                endlessManifest_->answer(response);
                return;
            }
            // The status stays as serveManifest last set it; serve does not touch it.
            response.status = manifestStatus_;
            response.set_content(manifest_, "application/json");
        });
        server.Get("/packages/vx7.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            // The package bytes are copied under the lock, so a serve call during a download
            // cannot change what is sent.
            response.set_content(std::string(package_.begin(), package_.end()), "application/octet-stream");
        });
    }};
    // Built after server_, whose origin it needs.
    winapi::testing::ScopedHostMapping mapping_{"https://www.valmerik.com", server_.origin()};
    winapi::testing::ScopedHostMapping packageMapping_{"https://packages.valmerik.com", server_.origin()};
};

TEST_F(UpdaterEndToEnd, InstallsANewerVersionAndRemovesTheOldOne)
{
    // Older than the package's version only when compared number by number: 926 < 1000, although
    // "926" sorts after "1000" as text.
    makeVersionFolder("1.25.926.1057");
    auto package = realPackage();
    serve("1.25.1000.0", package);

    EXPECT_EQ(cycle(), (std::vector<std::string>{
                           "I Downloading " + packageUrl(),
                           vx7::updater::format("I Downloaded {} bytes", package.size()),
                           "I Update installed",
                           "I Removing old update: 1.25.926.1057",
                           "I Successfully removed update 1.25.926.1057",
                       }));
    auto folder = updates() / "1.25.1000.0";
    auto executable = (folder / "vx7.exe").string();
    // The registry holds the executable's full path as UTF-16 string bytes; widening each char
    // works because the path here is plain ASCII.
    EXPECT_EQ(machineValue(bootstrapperKey, u"path"),
              "1:" + utf16Bytes(std::u16string(executable.begin(), executable.end())));
    EXPECT_EQ(machineValue(bootstrapperKey, u"version"), "1:" + utf16Bytes(u"1.25.1000.0"));
    EXPECT_EQ(folders(), std::vector<std::string>{"1.25.1000.0"});
    auto data = readBytes(folder / "lib" / "data.txt");
    EXPECT_EQ(std::string(data.begin(), data.end()), "data");

    // The new program starts.
    ChildProcess program(executable, {"started"});
    // realPackage's script echoes "vx7" and its arguments, so this line proves the unpacked file
    // is the one that runs.
    EXPECT_EQ(program.readLine(), "vx7 started");

    // The next cycle finds the installed version current.
    EXPECT_EQ(cycle(), std::vector<std::string>{"I No new update found"});
    // One manifest and one package fetch in the first cycle, then one manifest fetch in the
    // second.
    EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(UpdaterEndToEnd, EachFailureIsLoggedAndChangesNothing)
{
    // A minimal package that passes every check; most cases alter only the manifest around it.
    auto valid = gzip(tarArchive({{.name = "vx7.exe", .data = "new", .mode = 0755}}));
    const std::string prefix = "E Exception while checking for updates: ";
    const std::string downloading = "I Downloading ";
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> expected; // "{url}" and "{bytes}" stand for the package's
    } cases[] = {
        {"equal version", [&] { serve("1.25.926.1057", valid); }, {"I No new update found"}},
        {"lower version", [&] { serve("1.0.0.0", valid); }, {"I No new update found"}},
        {"manifest not found", [&] { serveManifest("{}", 404); },
         {prefix + "Server returned status code 404"}},
        {"not json", [&] { serveManifest("<html>"); },
         {prefix + "[json.exception.parse_error.101] parse error at byte 1: syntax error while parsing value - invalid literal"}},
        {"missing key", [&] { serveManifest(R"({"url":"x","size":1,"checksum":""})"); },
         {prefix + "[json.exception.type_error.302] type must be string, but is null"}},
        {"short version", [&] { serveManifest(R"({"version":"1.2.3","url":"x","size":1,"checksum":""})"); },
         {prefix + "invalid stoul argument"}},
        {"odd checksum with no update due",
         [&] { serveManifest(R"({"version":"1.0.0.0","url":"x","size":1,"checksum":"abc"})"); },
         {prefix + "Hexadecimal string length must be modulo 2"}},
        {"non-hex checksum", [&] { serve("2.0.0.0", valid, 0, std::string(63, 'a') + "z"); },
         {prefix + "Invalid hexadecimal character: z"}},
        {"larger than announced", [&] { serve("2.0.0.0", valid, -1); },
         {downloading + "{url}", "E Downloaded size does not match metadata"}},
        {"smaller than announced", [&] { serve("2.0.0.0", valid, 1); },
         {downloading + "{url}", "E Downloaded size does not match metadata"}},
        {"size beyond 32 bits", [&] { serve("2.0.0.0", valid, 2147483648LL); },
         {downloading + "{url}", "E Downloaded size does not match metadata"}},
        {"negative size", [&] { serve("2.0.0.0", valid, -static_cast<int64_t>(valid.size()) - 1); },
         {downloading + "{url}", "E Downloaded size does not match metadata"}},
        {"checksum mismatch", [&] { serve("2.0.0.0", valid, 0, std::string(64, '0')); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", "E Invalid checksum"}},
        {"short checksum", [&] { serve("2.0.0.0", valid, 0, "00"); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", "E Invalid checksum"}},
        {"gnu archive",
         [&] {
             // An eight-byte magic and version, quoted in full because of the embedded null; the
             // expected message is cut to 25 characters, ending after "ustar" and one space.
             serve("2.0.0.0", gzip(tarArchive({{.name = "vx7.exe", .data = "x", .magicAndVersion = std::string("ustar  \0", 8)}})));
         },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + std::string("Invalid TAR Magic: ustar ", 25)}},
        {"escaping name", [&] { serve("2.0.0.0", gzip(tarArchive({{.name = "../../vx7.exe", .data = "x"}}))); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "Invalid TAR entry name: ../../vx7.exe"}},
        {"link entry", [&] { serve("2.0.0.0", gzip(tarArchive({{.name = "vx7.exe", .type = '2'}}))); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "Invalid TAR type: 2"}},
        {"no vx7.exe", [&] { serve("2.0.0.0", gzip(tarArchive({{.name = "other.exe", .data = "x", .mode = 0755}}))); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "The update holds no executable vx7.exe"}},
        {"vx7.exe only in a subfolder",
         [&] { serve("2.0.0.0", gzip(tarArchive({{.name = "bin/vx7.exe", .data = "x", .mode = 0755}}))); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "The update holds no executable vx7.exe"}},
        {"vx7.exe a folder", [&] { serve("2.0.0.0", gzip(tarArchive({{.name = "vx7.exe", .type = '5', .mode = 0755}}))); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "The update holds no executable vx7.exe"}},
        {"vx7.exe not executable",
         [&] { serve("2.0.0.0", gzip(tarArchive({{.name = "vx7.exe", .data = "x", .mode = 0644}}))); },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "The update holds no executable vx7.exe"}},
        {"unpacks past the limit",
         [&] {
             // The header declares 2 GiB (2 << 30) but carries no data, so the refusal must come
             // from the declared size against the 67108864-byte (64 MiB) limit.
             serve("2.0.0.0", gzip(tarArchive({{.name = "vx7.exe", .data = "x", .mode = 0755},
                                                {.name = "zeros", .data = "", .declaredSize = uint64_t{2} << 30}})));
         },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "The archive unpacks to more than 67108864 bytes"}},
        {"manifest nested too deep", [&] { serveManifest(std::string(200, '[') + std::string(200, ']')); },
         {prefix + "[json.exception.parse_error.101] parse error: syntax error: arrays and objects nested deeper than 128 levels"}},
        {"endless manifest", [&] { serveEndlessManifest(EndlessBody::Encoding::identity); },
         {prefix + "The manifest is longer than 1048576 bytes"}},
        {"manifest that inflates without end", [&] { serveEndlessManifest(EndlessBody::Encoding::gzip); },
         {prefix + "The manifest is longer than 1048576 bytes"}},
        {"package address with a line break",
         [&] { serve("2.0.0.0", valid, 0, {}, packageUrl() + "\nI Update installed"); },
         {"E Refused the package address " + packageUrl() + "\nI Update installed: it holds blanks or control characters"}},
        {"corrupt gzip",
         [&] {
             // Keeping only the first half leaves a gzip stream that ends early.
             auto corrupt = valid;
             corrupt.resize(corrupt.size() / 2);
             serve("2.0.0.0", corrupt);
         },
         {downloading + "{url}", "I Downloaded {bytes} bytes", prefix + "Decompression error: unexpected end of compressed data"}},
    };
    // Cases share the fixture and its server, so each one starts by wiping the root and recreating
    // the single old version folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(temp_.path() / "root");
        makeVersionFolder("1.25.926.1057");
        c.arrange();
        auto lines = cycle();
        std::string bytes;
        {
            std::lock_guard lock(mutex_);
            // Read after the cycle, so the byte count is the package the case's arrange put in
            // place.
            bytes = std::to_string(package_.size());
        }
        auto expected = c.expected;
        for (auto& line : expected) {
            // Only the first "{url}" (5 characters) and first "{bytes}" (7) in a line are
            // replaced; no expected line holds more than one of each.
            if (auto at = line.find("{url}"); at != std::string::npos) {
                line.replace(at, 5, packageUrl());
            }
            if (auto at = line.find("{bytes}"); at != std::string::npos) {
                line.replace(at, 7, bytes);
            }
        }
        EXPECT_EQ(lines, expected);
        if (!lines.empty() && lines.back().starts_with("E Refused the package address ")) {
            // The last request must be the manifest, so the package was never fetched; the line
            // break is followed by text shaped like a log line, and it has to stay inside the
            // refusal message.
            EXPECT_EQ(server_.requests().back().target, "/vx7/update.json") << "nothing fetched";
        }
        // Whatever failed, the bootstrapper values stay unset and only the old folder remains.
        EXPECT_EQ(machineValue(bootstrapperKey, u"path"), "absent");
        EXPECT_EQ(machineValue(bootstrapperKey, u"version"), "absent");
        EXPECT_EQ(folders(), std::vector<std::string>{"1.25.926.1057"});
    }
}

// The manifest comes over https and names the package's size and checksum: a package from a
// plain http address is taken when it matches them, and only then.
TEST_F(UpdaterEndToEnd, APlainHttpPackageAddressIsFetchedAndTheChecksumDecides)
{
    auto package = gzip(tarArchive({{.name = "vx7.exe", .data = "new", .mode = 0755}}));
    auto url = server_.url("/packages/vx7.tar.gz");
    // The server's own address is plain http; only the checksum and size from the manifest vouch
    // for the package.
    ASSERT_TRUE(url.starts_with("http://"));

    serve("2.0.0.0", package, 0, std::string(64, '0'), url);
    EXPECT_EQ(cycle(), (std::vector<std::string>{"I Downloading " + url,
                                                 vx7::updater::format("I Downloaded {} bytes", package.size()),
                                                 "E Invalid checksum"}));
    EXPECT_EQ(machineValue(bootstrapperKey, u"version"), "absent");
    // Empty because this test made no version folder and the first install was refused.
    EXPECT_EQ(folders(), std::vector<std::string>{});

    serve("2.0.0.0", package, 0, {}, url);
    EXPECT_EQ(cycle(), (std::vector<std::string>{"I Downloading " + url,
                                                 vx7::updater::format("I Downloaded {} bytes", package.size()),
                                                 "I Update installed"}));
    EXPECT_EQ(machineValue(bootstrapperKey, u"version"), "1:" + utf16Bytes(u"2.0.0.0"));
    EXPECT_EQ(folders(), std::vector<std::string>{"2.0.0.0"});
    EXPECT_EQ(server_.requests().back().target, "/packages/vx7.tar.gz");
}

TEST_F(UpdaterEndToEnd, DisabledSkipsTheCheckButNotTheCleanUp)
{
    setMachineNumber(u"disabled", 1);
    makeVersionFolder("1.0.0.0");
    makeVersionFolder("1.25.926.1057");
    std::ofstream(updates() / "note.txt") << "a file is left alone";
    EXPECT_EQ(cycle(), (std::vector<std::string>{"I Removing old update: 1.0.0.0",
                                                 "I Successfully removed update 1.0.0.0"}));
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_EQ(folders(), (std::vector<std::string>{"1.25.926.1057", "note.txt"}));
}

TEST_F(UpdaterEndToEnd, ARunningVersionIsKeptUntilItEnds)
{
    setMachineNumber(u"disabled", 1);
    fs::create_directories(updates() / "1.0.0.0");
    fs::copy_file(VX7_RUNNING_PROGRAM, updates() / "1.0.0.0" / "vx7.exe");
    auto running = std::make_unique<ChildProcess>(updates() / "1.0.0.0" / "vx7.exe", std::vector<std::string>{});
    // Reading "running" first ensures the program is executing from that folder before the cycle
    // tries to delete it.
    ASSERT_EQ(running->readLine(), "running");

    EXPECT_EQ(cycle(), (std::vector<std::string>{
                           "I Removing old update: 1.0.0.0",
                           "W Posponing removal of update 1.0.0.0: Deleting vx7.exe failed with error: The process "
                           "cannot access the file because it is being used by another process.",
                       }));
    EXPECT_TRUE(fs::exists(updates() / "1.0.0.0" / "vx7.exe"));

    // Once the running program is gone, the next cycle removes the folder.
    running.reset();
    EXPECT_EQ(cycle(), (std::vector<std::string>{"I Removing old update: 1.0.0.0",
                                                 "I Successfully removed update 1.0.0.0"}));
}

TEST_F(UpdaterEndToEnd, IntervalZeroCyclesAtOnceAndAStopEndsTheLoop)
{
    setMachineNumber(u"interval", 0);
    // An empty package gives size 0 and the empty input's digest; the version is one that brings
    // no update, even with no folder of that name, so every cycle logs the same line.
    serve("1.25.926.1057", {});
    Updater updater(logger_);
    int result = -1;
    std::jthread worker([&](std::stop_token stop) { result = updater.run(stop); });
    // Three lines mean at least three cycles ran back to back with no wait between them.
    EXPECT_TRUE(logger_.waitUntil([](const auto& lines) { return lines.size() >= 3; }));
    worker.request_stop();
    worker.join();
    EXPECT_EQ(result, 0);
    // A stop during a request ends it with an error line.
    auto lines = logger_.take();
    // The stop may land during a manifest request, which then ends with this one error line.
    if (lines.back() == "E Exception while checking for updates: Operation cancelled by user") {
        lines.pop_back();
    }
    for (const auto& line : lines) {
        EXPECT_EQ(line, "I No new update found");
    }
}

TEST_F(UpdaterEndToEnd, AStopEndsTheWaitOfTheDefaultInterval)
{
    serve("1.25.926.1057", {});
    Updater updater(logger_);
    std::jthread worker([&](std::stop_token stop) { updater.run(stop); });
    // After the first cycle's line the loop is waiting out the default interval; the stop must end
    // that wait, and exactly one line shows no second cycle ran.
    EXPECT_TRUE(logger_.waitUntil([](const auto& lines) { return !lines.empty(); }));
    worker.request_stop();
    worker.join();
    EXPECT_EQ(logger_.take(), std::vector<std::string>{"I No new update found"});
}

} // namespace
