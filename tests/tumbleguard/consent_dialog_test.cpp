#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "tests/tumbleguard/raw_http_server.h"
#include "tests/support/temp_dir.h"
#include "tumbleguard/dialog.h"
#include "src/util/unicode.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/dialogs.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/host_mapping.h"
#include "winapi/testing/internet_credentials.h"
#include "winapi/testing/url_opener.h"
#include "winapi/winrt_base.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using vx7::util::toUtf16;
using namespace winapi::testing;

constexpr int linkId = 102;
constexpr int progressId = 103;
const std::u16string opening = u"Tavimoro afsluttede uventet!\r\n\r\n";
const std::u16string askText = opening
                               + u"Ønsker du at sende en fejlrapport til Valmerik A/S?\r\n\r\nValmerik A/S behandler "
                                 u"dine oplysninger i henhold til vores <a href=\"https://www.valmerik.com/da/terms\">"
                                 u"privatlivspolitik</a>.";
const std::u16string sendingText = opening + u"Sender rapport til Valmerik A/S...";
const std::u16string sentText = opening + u"Rapporten blev sendt.\r\n\r\nVi takker for samarbejdet.";

std::u16string uploadErrorText(const std::u16string& error, const fs::path& dump)
{
    return opening + u"Der opstod en fejl under indsendelse af rapporten:\r\n" + error
           + u"\r\n\r\nHvis problemet fortsætter kan du kontakte <a href=\"https://www.valmerik.com/support\">"
             u"supporten</a> og indsende rapporten manuelt.\r\n\r\nFilen er placeret på adressen:\r\n"
           + toUtf16(dump.string());
}

std::u16string noReportText(const std::u16string& error)
{
    return opening + u"Det var ikke muligt at producere en fejlrapport grundet fejlen:\r\n" + error
           + u"\r\n\r\nDu kan kontankte Valmerik A/S <a href=\"https://www.valmerik.com/support\">supporten</a> hvis "
             u"fejlen fortsætter.";
}

// Which of Ja, Nej, Annuller and OK are shown, in that order, as "1010".
std::string shownButtons(HWND dialog)
{
    std::string shown;
    for (int id : {IDYES, IDNO, IDCANCEL, IDOK}) {
        shown += isItemVisible(dialog, id) ? '1' : '0';
    }
    return shown;
}

std::string expectedBody(const std::string& dump)
{
    const std::string boundary = "----boundary_0029482318be6784";
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"sentry\"\r\n\r\n"
           + "{\"debug\":\"no\",\"release\":\"vx7@2025.926.1057\"}\r\n--" + boundary
           + "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"minidump.dmp\"\r\n\r\n"
           + dump + "\r\n--" + boundary + "--\r\n";
}

class ConsentDialogTest : public ::testing::Test {
protected:
    ConsentDialogTest()
    {
        fs::create_directories(dump.parent_path());
        writeDump(dumpBytes);
    }

    std::vector<std::string> receivedBodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : server.requests()) {
            bodies.push_back(request.body);
        }
        return bodies;
    }

    vx7::testing::RawAnswer answer(const vx7::testing::RawRequest& request)
    {
        std::unique_lock lock(mutex);
        released.wait_for(lock, std::chrono::seconds(10), [this] { return !holdAnswer; });
        if (status != 407 || request.headers.contains("proxy-authorization")) {
            return {status == 407 ? 200 : status, {}, answerBody};
        }
        return {407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}};
    }

    void writeDump(const std::string& bytes)
    {
        std::ofstream(dump, std::ios::binary) << bytes;
    }

    void release()
    {
        std::lock_guard lock(mutex);
        holdAnswer = false;
        released.notify_all();
    }

    // Whether the question takes an answer; if not, the person waits: the moment it must have
    // been in view passes on the test's clock.
    bool answers(HWND dialog)
    {
        if (IsWindowEnabled(GetDlgItem(dialog, IDYES))) {
            return true;
        }
        clock.advance(std::chrono::seconds(1));
        return false;
    }

    // Runs the dialog for the dump: Ja, then OK once the outcome shows; the text it showed.
    std::u16string sendAndConfirm(int& result)
    {
        std::u16string outcome;
        ScopedDialogDriver driver([&](HWND dialog) {
            auto text = itemText(dialog, linkId);
            if (text == askText) {
                if (answers(dialog)) {
                    pressButton(dialog, IDYES);
                }
            } else if (text != sendingText && outcome.empty()) {
                outcome = text;
                EXPECT_EQ(shownButtons(dialog), "0001");
                EXPECT_FALSE(isItemVisible(dialog, progressId));
                pressButton(dialog, IDOK);
            }
        });
        vx7::tumbleguard::Dialog dialog(toUtf16(dump.string()));
        result = dialog.run();
        return outcome;
    }

    ScopedManualWindowClock clock;
    vx7::testing::TempDir folder;
    ScopedWinapiRoot root{folder.path() / "root"};
    fs::path dump = folder.path() / "root" / "temp" / "vx7A1B2.tmp";
    // Three pieces of the reader and a bit: every byte value, repeated.
    std::string dumpBytes = [] {
        std::string bytes;
        for (int i = 0; i < 3 * 16384 + 1000; ++i) {
            bytes += static_cast<char>(i * 7 % 256);
        }
        return bytes;
    }();
    std::mutex mutex;
    std::condition_variable released;
    bool holdAnswer = false;
    int status = 200;
    std::string answerBody;
    vx7::testing::RawHttpServer server{[this](const auto& request) { return answer(request); }};
    ScopedHostMapping mapping{"https://crash.valmerik.com", server.origin()};
};

TEST_F(ConsentDialogTest, ConsentSendsTheReportOnceAndThanks)
{
    holdAnswer = true;
    enum { asking, sending, enterSent, done } stage = asking;
    std::optional<Progress> progress;
    RECT placed{};
    ScopedDialogDriver driver([&](HWND dialog) {
        auto text = itemText(dialog, linkId);
        if (stage == asking) {
            if (!answers(dialog)) {
                return;
            }
            EXPECT_EQ(text, askText);
            EXPECT_EQ(itemLinks(dialog, linkId), std::vector<std::u16string>{u"https://www.valmerik.com/da/terms"});
            EXPECT_EQ(shownButtons(dialog), "1100");
            EXPECT_FALSE(isItemVisible(dialog, progressId));
            GetWindowRect(dialog, &placed);
            // Enter is Ja, the default button.
            pressEnter(dialog);
            stage = sending;
        } else if (stage == sending) {
            EXPECT_EQ(text, sendingText);
            EXPECT_EQ(shownButtons(dialog), "0010");
            EXPECT_TRUE(isItemVisible(dialog, progressId));
            // Ja is hidden but still the default: Enter must not send the file a second time.
            pressEnter(dialog);
            stage = enterSent;
        } else if (stage == enterSent) {
            release();
            if (text != sendingText) {
                EXPECT_EQ(vx7::util::toUtf8(text), vx7::util::toUtf8(sentText));
                progress = itemProgress(dialog, progressId);
                EXPECT_EQ(shownButtons(dialog), "0001");
                EXPECT_FALSE(isItemVisible(dialog, progressId));
                stage = done;
                pressButton(dialog, IDOK);
            }
        }
    });
    vx7::tumbleguard::Dialog dialog(toUtf16(dump.string()));
    EXPECT_EQ(dialog.run(), 1);
    EXPECT_EQ(stage, done);

    // 376 x 243 pixels, centred on the 1920 x 1080 screen.
    EXPECT_EQ(placed.left, (1920 - 376) / 2);
    EXPECT_EQ(placed.top, (1080 - 243) / 2);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->high, static_cast<int>(dumpBytes.size()));
    EXPECT_EQ(progress->position, static_cast<int>(dumpBytes.size()));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.requestLine, "POST /api/vx7/minidump HTTP/1.1");
    EXPECT_EQ(request.headers.at("content-type"), "multipart/form-data; boundary=\"----boundary_0029482318be6784\"");
    EXPECT_EQ(request.headers.at("user-agent"), "ValmerikTumbleguard/1.0");
    EXPECT_EQ(request.headers.at("content-length"), std::to_string(dumpBytes.size() + 286));
    EXPECT_TRUE(receivedBodies() == std::vector<std::string>{expectedBody(dumpBytes)});
    EXPECT_FALSE(fs::exists(dump));
}

TEST_F(ConsentDialogTest, DecliningKeepsTheDump)
{
    const std::vector<std::pair<const char*, std::function<void(HWND)>>> ways{
        {"Nej", [](HWND dialog) { pressButton(dialog, IDNO); }},
        {"Esc", [](HWND dialog) { pressEscape(dialog); }},
        {"close box", [](HWND dialog) { pressCloseBox(dialog); }},
    };
    for (const auto& [name, decline] : ways) {
        ScopedDialogDriver driver([&](HWND dialog) {
            if (answers(dialog)) {
                decline(dialog);
            }
        });
        vx7::tumbleguard::Dialog dialog(toUtf16(dump.string()));
        EXPECT_EQ(dialog.run(), 0) << name;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::exists(dump));
}

// Nobody asked for the dialog: a key or click that reaches it before it has been in view for a
// moment (a second, on the test's clock) answers nothing, and the moment starts again when the
// dialog comes back into view (WM_PAINT). Only then do Ja and Nej take an answer.
TEST_F(ConsentDialogTest, NothingAnswersTheQuestionBeforeItHasBeenInViewForAMoment)
{
    using std::chrono::milliseconds;
    auto command = [](int id) {
        return [id](HWND dialog) {
            PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        };
    };
    const std::vector<std::pair<const char*, std::function<void(HWND)>>> ways{
        {"Enter", [](HWND dialog) { pressEnter(dialog); }},
        {"Esc", [](HWND dialog) { pressEscape(dialog); }},
        {"Ja", command(IDYES)},
        {"Nej", command(IDNO)},
    };
    for (const auto& [name, answer] : ways) {
        std::optional<std::chrono::steady_clock::time_point> shown;
        bool cameBack = false;
        bool answered = false;
        ScopedDialogDriver driver([&](HWND dialog) {
            shown = shown.value_or(clock.now());
            auto inView = std::chrono::duration_cast<milliseconds>(clock.now() - *shown);
            bool enabled = IsWindowEnabled(GetDlgItem(dialog, IDYES)) || IsWindowEnabled(GetDlgItem(dialog, IDNO));
            EXPECT_EQ(itemText(dialog, linkId), askText) << name << " " << inView.count();
            EXPECT_EQ(shownButtons(dialog), "1100") << name;
            if (inView >= milliseconds(1999)) {
                EXPECT_TRUE(enabled) << name;
                answered = pressButton(dialog, IDNO);
                return;
            }
            EXPECT_FALSE(enabled) << name << " " << inView.count();
            // Each try goes before the moment is over, which it cannot end.
            answer(dialog);
            if (inView < milliseconds(999)) {
                clock.advance(milliseconds(999) - inView);
            } else if (!cameBack) {
                cameBack = true;
                SendMessageW(dialog, WM_PAINT, 0, 0);
                clock.advance(milliseconds(999));
            } else {
                clock.advance(milliseconds(1999) - inView);
            }
        });
        vx7::tumbleguard::Dialog dialog(toUtf16(dump.string()));
        EXPECT_EQ(dialog.run(), 0) << name;
        EXPECT_TRUE(answered) << name;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::exists(dump));
}

TEST_F(ConsentDialogTest, FailedUploadShowsTheErrorAndWhereTheDumpIs)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::u16string error;
    };
    std::optional<ScopedHostMapping> unreachable;
    const std::vector<Case> cases{
        {"server error", [this] { status = 500; }, u"Server returned status code 500"},
        {"refused credentials", [this] { status = 407; }, u"Server returned status code 407"},
        {"too large", [this] { fs::resize_file(dump, 20971521); }, u"Dump file too large"},
        {"dump gone", [this] { fs::remove(dump); }, u"The system cannot find the file specified."},
        // The internet module's text and the system's are the same here: said once.
        {"no server", [&] { unreachable.emplace("https://crash.valmerik.com", "http://127.0.0.1:1"); },
         u"A connection with the server could not be established"},
    };
    for (const auto& failure : cases) {
        unreachable.reset();
        writeDump(dumpBytes);
        status = 200;
        failure.arrange();
        ScopedCredentialsAnswer refuse(std::nullopt);
        int result = 0;
        EXPECT_EQ(sendAndConfirm(result), uploadErrorText(failure.error, dump)) << failure.name;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(fs::exists(dump), failure.name != "dump gone"s) << failure.name;
    }
}

TEST_F(ConsentDialogTest, AnAnswerOfAnyLengthCountsByItsStatusAlone)
{
    answerBody = std::string(std::size_t{2} << 20, 'x');
    const std::pair<int, std::u16string> cases[] = {
        {200, sentText},
        {500, uploadErrorText(u"Server returned status code 500", dump)},
    };
    for (const auto& [code, outcome] : cases) {
        writeDump(dumpBytes);
        status = code;
        int result = 0;
        EXPECT_EQ(sendAndConfirm(result), outcome) << code;
        EXPECT_EQ(fs::exists(dump), code != 200) << code;
    }
}

TEST_F(ConsentDialogTest, DumpOfTheLimitIsSent)
{
    fs::resize_file(dump, 20971520);
    int result = 0;
    EXPECT_EQ(sendAndConfirm(result), sentText);
    auto received = receivedBodies();
    ASSERT_EQ(received.size(), 1u);
    // Not printed when it differs: it is large.
    std::string content = dumpBytes;
    content.resize(20971520);
    EXPECT_TRUE(received[0] == expectedBody(content));
}

TEST_F(ConsentDialogTest, EmptyDumpMakesAWellFormedBody)
{
    writeDump("");
    int result = 0;
    EXPECT_EQ(sendAndConfirm(result), sentText);
    EXPECT_TRUE(receivedBodies() == std::vector<std::string>{expectedBody("")});
}

TEST_F(ConsentDialogTest, ProxyAskingForCredentialsGetsTheWholeRequestAgain)
{
    status = 407;
    ScopedCredentialsAnswer credentials(std::pair<std::string, std::string>{"user", "pass"});
    int result = 0;
    EXPECT_EQ(sendAndConfirm(result), sentText);
    EXPECT_EQ(credentials.askedFor(), std::vector<int>{407});
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].headers.contains("proxy-authorization"));
    EXPECT_EQ(requests[1].headers.at("proxy-authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_TRUE(receivedBodies() == std::vector<std::string>(2, expectedBody(dumpBytes)));
    EXPECT_FALSE(fs::exists(dump));
}

TEST_F(ConsentDialogTest, FailureDialogTellsWhyWithOnlyOk)
{
    const std::vector<std::pair<std::exception_ptr, std::u16string>> failures{
        {std::make_exception_ptr(std::runtime_error("Disk full")), u"Disk full"},
        {std::make_exception_ptr(winrt::hresult_error(E_FAIL, u"Broken")), u"Broken"},
        {std::make_exception_ptr(42), u"Unknown exception"},
    };
    for (const auto& [exception, text] : failures) {
        ScopedDialogDriver driver([&](HWND dialog) {
            EXPECT_EQ(itemText(dialog, linkId), noReportText(text));
            EXPECT_EQ(itemLinks(dialog, linkId), std::vector<std::u16string>{u"https://www.valmerik.com/support"});
            EXPECT_EQ(shownButtons(dialog), "0001");
            // The program's icon, not the system's blank one.
            EXPECT_EQ(windowState(dialog)->icon, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100)));
            EXPECT_NE(windowState(dialog)->icon, nullptr);
            pressButton(dialog, IDOK);
        });
        vx7::tumbleguard::Dialog dialog(exception);
        EXPECT_EQ(dialog.run(), 1);
    }
}

TEST_F(ConsentDialogTest, LinkOpensThePageAndTheDialogStays)
{
    // The opener writes the address it was given into a pipe that the test reads.
    auto pipe = folder.path() / "opened";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Run as "sh -c SCRIPT PIPE ADDRESS": the pipe is $0, the address $1.
    ScopedUrlOpener opener({"/bin/sh", "-c", "printf '%s\\n' \"$1\" > \"$0\"", pipe.string()});
    std::vector<std::string> stages;
    ScopedDialogDriver driver([&](HWND dialog) {
        if (stages.empty()) {
            clickLink(dialog, linkId, 0);
            stages.push_back(vx7::util::toUtf8(itemText(dialog, linkId)));
        }
        if (answers(dialog)) {
            pressButton(dialog, IDNO);
        }
    });
    vx7::tumbleguard::Dialog dialog(toUtf16(dump.string()));
    EXPECT_EQ(dialog.run(), 0);
    EXPECT_EQ(stages, std::vector<std::string>{vx7::util::toUtf8(askText)});

    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 10000), 1);
    char opened[256] = {};
    ASSERT_GT(read(reader, opened, sizeof opened - 1), 0);
    close(reader);
    EXPECT_STREQ(opened, "https://www.valmerik.com/da/terms\n");
}

} // namespace
