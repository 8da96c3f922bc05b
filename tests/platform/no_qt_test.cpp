// The headless layers must never include Qt; this catches a file added
// after the build was configured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

TEST(Layers, CoreSourcesIncludeNoQtHeader) {
    const char* root = QUAVERO_SOURCE_DIR;
    const std::regex qt_include(R"(^\s*#\s*include\s*[<"](Q[A-Za-z]+|Qt[A-Za-z]+/)[^>"]*[>"])");
    int files = 0;
    for (const char* dir : {"platform", "resources", "store", "conductor", "engine", "files", "edit", "driver"}) {
        const std::filesystem::path base = std::filesystem::path(root) / dir;
        if (!std::filesystem::exists(base)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
            const auto& p = entry.path();
            if (p.string().find("/qt/") != std::string::npos) continue; // the Qt bridge lives apart
            if (p.extension() != ".h" && p.extension() != ".cpp") continue;
            ++files;
            std::ifstream in(p);
            std::string line;
            int n = 0;
            while (std::getline(in, line)) {
                ++n;
                EXPECT_FALSE(std::regex_search(line, qt_include)) << p << ":" << n << ": " << line;
            }
        }
    }
    EXPECT_GT(files, 10);
}

} // namespace
