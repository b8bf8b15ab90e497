// mkdict DESCRIPTION.json OUTPUT.dat: writes an offline dictionary file from its description.
#include <exception>
#include <fstream>
#include <iostream>

#include "tools/mkdict/dictionary_builder.h"

int main(int argc, char** argv)
{
    // Exactly two arguments are needed; wrong use exits with 2, and every other failure exits with
    // 1 after printing its message.
    if (argc != 3) {
        std::cerr << "usage: mkdict DESCRIPTION.json OUTPUT.dat\n";
        return 2;
    }
    try {
        const std::filesystem::path descriptionPath = argv[1];
        std::ifstream in(descriptionPath);
        if (!in) {
            std::cerr << "mkdict: cannot read " << descriptionPath << "\n";
            return 1;
        }
        const auto json = nlohmann::json::parse(in);
        // File names inside the description resolve against the description's own folder: for
        // data/x.json, "a.html" means data/a.html.
        const auto description = vx7::tools::descriptionFromJson(json, descriptionPath.parent_path());
        vx7::tools::writeDictionary(description, argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "mkdict: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
