/*
 * Exercises the offline download manager end to end. Each test fetches dictionary files over real
 * loopback HTTP from a fake service, with the fixture routing the platform's HTTP to it and
 * pumping the fake platform's main-thread queue until the tasks finish. The checks cover where a
 * good file is stored, that a failed or cancelled download leaves the installed revision
 * untouched, and that a second download of a dictionary is refused while one is pending. They also
 * check that transfers run one at a time in queue order and that started downloads finish after
 * the manager is destroyed.
 */
#include "src/app/offline/download_manager.h"

#include <fstream>

#include <gtest/gtest.h>

#include "src/app/termination_flag.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/app/offline/offline.h"
#include "src/util/thread_pool.h"
#include "tests/app/offline/test_dictionaries.h"
#include "tests/support/fake_service.h"
#include "tests/support/file_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/run_lazy.h"

namespace {

using vx7::app::offline::DownloadManager;
using vx7::app::offline::dictionaryDirectory;
using vx7::app::offline::dictionaryFilePath;
using vx7::testing::ServiceReply;
using vx7::testing::StartedTask;
using vx7::testing::folderEntries;
using vx7::testing::readFileText;
using vx7::testing::smallDictionary;

// Files the service serves, made once.
struct ServedFiles {
    // Each payload is a generated dictionary file for one id and revision. beta1 also serves as a
    // valid file whose id does not match the dictionary requested.
    std::string alpha2 = vx7::testing::dictionaryBytes(smallDictionary("alpha", 2));
    std::string alpha3 = vx7::testing::dictionaryBytes(smallDictionary("alpha", 3));
    std::string beta1 = vx7::testing::dictionaryBytes(smallDictionary("beta", 1));
};

// Built on first use and shared by every test in the run, so the files are generated only once.
const ServedFiles& served()
{
    static const ServedFiles files;
    return files;
}

// Downloads over real HTTP from the fake service on loopback.
class DownloadManagerTest : public ::testing::Test {
protected:
    // The pool is created first because file work runs on it. The routes cover the good files, an
    // HTML page, an empty body, a file cut in half and a reply whose connection drops halfway.
    DownloadManagerTest()
    {
        vx7::util::createStaticThreadPool();
        vx7::testing::sendHttpToLoopback(*platform, service.port());
        const auto& files = served();
        service.serve("/alpha/2.dat", files.alpha2);
        service.serve("/alpha/3.dat", files.alpha3);
        service.serve("/beta/1.dat", files.beta1);
        service.serve("/html", "<html><body>Log in first</body></html>", "text/html");
        service.serve("/empty", "");
        service.serve("/truncated", files.alpha3.substr(0, files.alpha3.size() / 2));
        service.script("/drop", ServiceReply::cut(files.alpha3, files.alpha3.size() / 2));
    }
    ~DownloadManagerTest() override { vx7::util::destroyStaticThreadPool(); }

    std::string url(std::string_view path) const { return service.origin() + std::string(path); }
    template <typename T>
    T run(vx7::lazy<T> task)
    {
        return vx7::testing::runLazy(std::move(task), *platform);
    }
    // Pumps the platform's queue until every listed task is done and returns pumpUntil's answer,
    // which the tests assert to be true.
    bool pumpUntilDone(const std::vector<StartedTask<bool>*>& tasks)
    {
        return platform->pumpUntil([&] {
            return std::all_of(tasks.begin(), tasks.end(), [](auto* task) { return task->done(); });
        });
    }
    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        for (const auto& request : service.requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }

    // Members are destroyed in reverse order, so the manager declared last goes first while the
    // platform, service, log and flag are still alive. It is also built after app, which it is
    // given.
    vx7::testing::ScopedFakePlatform platform;
    vx7::testing::FakeService service;
    vx7::testing::LogCapture log;
    vx7::app::TerminationFlag app;
    DownloadManager manager{app};
};

TEST_F(DownloadManagerTest, StoresTheCheckedFileAsItsRevision)
{
    // The file lands at dictionaryFilePath, named after the revision, and is the only entry in the
    // dictionary's folder.
    EXPECT_TRUE(run(manager.download("alpha", 2, url("/alpha/2.dat"))));
    EXPECT_EQ(readFileText(dictionaryFilePath("alpha", 2)), served().alpha2);
    EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")), std::vector<std::string>{"2.dat"});
    EXPECT_TRUE(log.contains("info: Queuing download of offline dictionary alpha revision 2"));
    EXPECT_TRUE(log.contains("info: Downloading offline dictionary alpha revision 2"));

    // The same revision again replaces the file; a newer one goes next to it.
    EXPECT_TRUE(run(manager.download("alpha", 2, url("/alpha/3.dat"))));
    // The file for revision 2 now holds the revision-3 bytes, because the file name follows the
    // requested revision, not the content served.
    EXPECT_TRUE(run(manager.download("alpha", 3, url("/alpha/3.dat"))));
    EXPECT_EQ(readFileText(dictionaryFilePath("alpha", 2)), served().alpha3);
    EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")), (std::vector<std::string>{"2.dat", "3.dat"}));
}

TEST_F(DownloadManagerTest, AFailedDownloadLeavesTheInstalledRevisionAndNoFileBehind)
{
    struct Case {
        std::string path;
        std::string error;
    };
    // Each case fails at a different stage: the transfer, the HTTP status, validating the file,
    // writing an empty body, and a valid file whose dictionary id differs from the one requested.
    const Case cases[] = {
        {"/drop", "Loopback request failed"},
        {"/missing", "Server responded 404 Not Found"},
        {"/html", "is not a valid dictionary: file is not a database"},
        {"/truncated", "is not a valid dictionary: database disk image is malformed"},
        {"/empty", "Error writing to file " + dictionaryFilePath("alpha", 2).string()},
        {"/beta/1.dat", "is not a valid dictionary: the file holds dictionary beta"},
    };
    ASSERT_TRUE(run(manager.download("alpha", 2, url("/alpha/2.dat"))));
    for (const auto& c : cases) {
        try {
            run(manager.download("alpha", 2, url(c.path)));
            ADD_FAILURE() << c.path << " did not fail";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.path << ": " << e.what();
        }
        // After each failure the earlier revision-2 file is unchanged, and no temporary or partial
        // file remains in the folder.
        EXPECT_EQ(readFileText(dictionaryFilePath("alpha", 2)), served().alpha2) << c.path;
        EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")), std::vector<std::string>{"2.dat"}) << c.path;
    }
    // Nothing stays pending after a failure.
    EXPECT_TRUE(run(manager.download("alpha", 3, url("/alpha/3.dat"))));
}

TEST_F(DownloadManagerTest, ReportsAFileThatCannotBeCreated)
{
    // A plain file where the dictionary's folder belongs.
    std::filesystem::create_directories(vx7::app::offline::offlineDictionariesDirectory());
    // A regular file with the name of the dictionary's folder makes file creation fail with the
    // system error text appended, and that file is left as it was.
    std::ofstream(dictionaryDirectory("beta")) << "x";
    try {
        run(manager.download("beta", 1, url("/beta/1.dat")));
        ADD_FAILURE() << "the download did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error creating file " + dictionaryFilePath("beta", 1).string() + ": Not a directory");
    }
    EXPECT_EQ(readFileText(dictionaryDirectory("beta")), "x");
}

TEST_F(DownloadManagerTest, RefusesWhatCannotBeDownloaded)
{
    // An empty URL is refused with its own message.
    EXPECT_THROW(
        {
            try {
                run(manager.download("alpha", 2, ""));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Download url is empty");
                throw;
            }
        },
        std::runtime_error);
    // Ids that are not plain folder names are refused as well. None of these refusals sends a
    // request or creates the dictionaries folder, and a valid download still works afterwards.
    for (std::string id : {"", ".", "..", "../alpha", "a/b", "alpha.old"}) {
        EXPECT_THROW(run(manager.download(id, 2, url("/alpha/2.dat"))), std::runtime_error) << id;
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(vx7::app::offline::offlineDictionariesDirectory()));
    EXPECT_TRUE(run(manager.download("alpha", 2, url("/alpha/2.dat"))));
}

TEST_F(DownloadManagerTest, QueuesOneDownloadPerDictionaryAndRunsTransfersInOrder)
{
    service.hold("/alpha/2.dat");
    // The first transfer is held, so alpha stays pending. A second alpha download, even for
    // another revision, completes at once with false and sends no request, yet it is still logged
    // as queued.
    StartedTask<bool> alpha(manager.download("alpha", 2, url("/alpha/2.dat")));
    StartedTask<bool> again(manager.download("alpha", 3, url("/alpha/3.dat")));
    EXPECT_TRUE(again.done());
    EXPECT_FALSE(again.get());
    StartedTask<bool> beta(manager.download("beta", 1, url("/beta/1.dat")));
    // gamma is served beta's file, so its transfer succeeds but validation fails.
    StartedTask<bool> gamma(manager.download("gamma", 1, url("/beta/1.dat")));

    // One transfer at a time: the others wait while the first is held.
    ASSERT_TRUE(platform->pumpUntil([&] { return service.heldCount() == 1; }));
    EXPECT_EQ(platform->requests().size(), 1u);
    // The second transfer starts once the first response is in, before its file is written: in the
    // same turn of the loop, while the first has its file still to write on the pool.
    service.release("/alpha/2.dat");
    // Waits for whichever comes first. alpha not being done then shows that beta's transfer began
    // while alpha's file was still being written.
    ASSERT_TRUE(platform->pumpUntil(
        [&] { return log.contains("info: Downloading offline dictionary beta revision 1") || alpha.done(); }));
    EXPECT_FALSE(alpha.done());
    ASSERT_TRUE(platform->pumpUntil([&] { return platform->requests().size() == 2; }));

    ASSERT_TRUE(pumpUntilDone({&alpha, &beta, &gamma}));
    EXPECT_TRUE(alpha.get());
    EXPECT_TRUE(beta.get());
    EXPECT_EQ(gamma.errorText(),
              "Downloaded file of offline dictionary gamma revision 1 is not a valid dictionary: "
              "the file holds dictionary beta");
    // Three requests in queue order. The refused alpha revision 3 asked for nothing.
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/alpha/2.dat", "/beta/1.dat", "/beta/1.dat"}));
    EXPECT_EQ(readFileText(dictionaryFilePath("alpha", 2)), served().alpha2);
    EXPECT_TRUE(log.contains("info: Queuing download of offline dictionary alpha revision 3"));

    // Finished: the dictionary may be downloaded again.
    EXPECT_TRUE(run(manager.download("alpha", 3, url("/alpha/3.dat"))));
}

TEST_F(DownloadManagerTest, CancellingDropsQueuedDownloadsAndInstallsNothing)
{
    StartedTask<bool> alpha(manager.download("alpha", 2, url("/alpha/2.dat")));
    StartedTask<bool> beta(manager.download("beta", 1, url("/beta/1.dat")));
    StartedTask<bool> gamma(manager.download("gamma", 1, url("/beta/1.dat")));
    manager.cancelAll();
    // Accepted again at once, queued behind the cancelled ones.
    StartedTask<bool> betaAgain(manager.download("beta", 1, url("/beta/1.dat")));

    ASSERT_TRUE(pumpUntilDone({&alpha, &beta, &gamma, &betaAgain}));
    // alpha's transfer had started, so it fails with the cancellation message and installs
    // nothing. beta and gamma were still queued, so they just answer false with a logged note.
    // Only alpha and betaAgain reach the service.
    EXPECT_EQ(alpha.errorText(), "Cancelled download of offline dictionary alpha revision 2");
    EXPECT_FALSE(beta.get());
    EXPECT_FALSE(gamma.get());
    EXPECT_TRUE(betaAgain.get());
    EXPECT_TRUE(log.contains("info: Cancelled download of offline dictionary beta revision 1"));
    EXPECT_TRUE(log.contains("info: Cancelled download of offline dictionary gamma revision 1"));
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/alpha/2.dat", "/beta/1.dat"}));
    // No alpha file is left behind, not even a partial one, while the re-queued beta is installed.
    EXPECT_FALSE(std::filesystem::exists(dictionaryDirectory("alpha") / "2.dat"));
    EXPECT_EQ(folderEntries(dictionaryDirectory("alpha")), std::vector<std::string>{});
    EXPECT_EQ(readFileText(dictionaryFilePath("beta", 1)), served().beta1);
}

TEST_F(DownloadManagerTest, AFailedTransferOfACancelledGenerationKeepsTheNewEntry)
{
    // The cancelled download is still in flight when alpha is requested again, and the new request
    // is accepted. Its later 404 must not clear the entry the fresh download now holds, so a
    // further alpha download is still refused.
    StartedTask<bool> missing(manager.download("alpha", 2, url("/missing")));
    manager.cancelAll();
    StartedTask<bool> fresh(manager.download("alpha", 2, url("/alpha/2.dat")));
    ASSERT_TRUE(platform->pumpUntil([&] { return missing.done(); }));
    EXPECT_EQ(missing.errorText(), "Server responded 404 Not Found");
    ASSERT_FALSE(fresh.done());
    StartedTask<bool> duplicate(manager.download("alpha", 3, url("/alpha/3.dat")));
    EXPECT_TRUE(duplicate.done());
    EXPECT_FALSE(duplicate.get());
    ASSERT_TRUE(pumpUntilDone({&fresh}));
    EXPECT_TRUE(fresh.get());
}

TEST_F(DownloadManagerTest, DownloadsOutliveTheirManager)
{
    // Destroying the manager does not drop started work: both downloads still finish and install
    // their files.
    auto manager = std::make_unique<DownloadManager>(app);
    StartedTask<bool> alpha(manager->download("alpha", 2, url("/alpha/2.dat")));
    StartedTask<bool> beta(manager->download("beta", 1, url("/beta/1.dat")));
    manager.reset();
    ASSERT_TRUE(pumpUntilDone({&alpha, &beta}));
    EXPECT_TRUE(alpha.get());
    EXPECT_TRUE(beta.get());
}

} // namespace

// The removed revision's database stays open through inUse while the same revision is downloaded
// again. Dropping that last reference afterwards must leave the new file in place so that it can
// be added again.
TEST_F(DownloadManagerTest, AReinstalledRevisionOutlivesTheRemovedOneStillInUse)
{
    vx7::app::offline::Offline offline(app);
    ASSERT_TRUE(run(manager.download("alpha", 2, url("/alpha/2.dat"))));
    ASSERT_TRUE(run(offline.addDictionary("alpha", 2)));
    auto inUse = offline.dictionary("alpha");
    ASSERT_TRUE(run(offline.removeDictionary("alpha")));

    ASSERT_TRUE(run(manager.download("alpha", 2, url("/alpha/2.dat"))));
    // Closing the removed revision's connection leaves the new file of the same name alone.
    inUse.reset();
    EXPECT_EQ(readFileText(dictionaryFilePath("alpha", 2)), served().alpha2);
    EXPECT_TRUE(run(offline.addDictionary("alpha", 2)));
}
