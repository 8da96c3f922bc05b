// The main of every test program: it runs in a directory of its own under
// the system's temporary directory, named there for the programs it starts
// (TMPDIR, TMP, TEMP) and for gtest's TempDir(), and removed at the end.
// Fixed file names in tests and the undo file then never meet those of
// another test or of another test run on the same machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::error_code ec;
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quavero-test-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const char* dir = mkdtemp(name.data());
    if (!dir) {
        std::perror("no temporary directory for the tests");
        return 1;
    }
    for (const char* var : {"TMPDIR", "TMP", "TEMP", "TEST_TMPDIR"}) setenv(var, dir, 1);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(dir, ec);
    return result;
}
