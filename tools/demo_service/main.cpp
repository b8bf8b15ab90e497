// demo_service [--dictd FOLDER] [--work FOLDER]: the online service on loopback for trying vx7
// out, with the Danish-English dictionary of the dictd data for offline use and as articles.
// Prints "origin <address>" once it answers (the origin that the program's service address maps
// to), and runs until stdin closes or it is interrupted.
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <thread>

#include "tests/support/fake_service.h"
#include "tools/demo_service/dictd_converter.h"

namespace {

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dictdFolder = "/usr/share/dictd";
    std::filesystem::path work = std::filesystem::temp_directory_path() / "vx7-demo-service";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dictd") dictdFolder = argv[i + 1];
        else if (option == "--work") work = argv[i + 1];
        else {
            std::cerr << "usage: demo_service [--dictd FOLDER] [--work FOLDER]\n";
            return 2;
        }
    }
    // The server's threads inherit the mask, so that only sigwait below sees these.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    try {
        using vx7::tools::DictdConverter;
        const vx7::tools::DictdSource source{.dictId = "freedict-dan-eng",
                                             .methodId = "dan-eng",
                                             .title = "Dansk–engelsk",
                                             .publisher = "FreeDict",
                                             .sourceLanguage = "da",
                                             .targetLanguage = "en"};
        const auto entries = DictdConverter::read(dictdFolder / "freedict-dan-eng.index",
                                                  dictdFolder / "freedict-dan-eng.dict.dz");
        std::filesystem::create_directories(work);
        const auto file = work / "freedict-dan-eng.dat";
        vx7::tools::writeDictionary(DictdConverter::describe(entries, source), file);

        vx7::testing::FakeService service;
        // The package that the program's dictionary list and online look-ups come from.
        const nlohmann::json method = {{"methodId", source.methodId},
                                       {"dictionaryId", source.dictId},
                                       {"title", source.title},
                                       {"publisher", source.publisher},
                                       {"tags", {source.sourceLanguage, source.targetLanguage}},
                                       {"methodTags", {"translation"}}};
        service.script("getPackage", vx7::testing::ServiceReply::result(nlohmann::json::array(
                                         {{{"title", source.title},
                                           {"directions", {{{"title", source.title}, {"methods", {method}}}}}}})));
        service.addDictionary(source.dictId, 1, readBytes(file), true);
        for (const auto& entry : entries) {
            service.addArticle(entry.headword, source.methodId, DictdConverter::articleHtml(entry));
        }
        std::cout << "origin " << service.origin() << std::endl;

        std::thread([] {
            for (std::string line; std::getline(std::cin, line);) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& e) {
        std::cerr << "demo_service: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
