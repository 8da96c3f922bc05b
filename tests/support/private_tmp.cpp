/*
 * Creates a private temporary directory, points the usual environment variables at it, and removes
 * it with its contents on destruction.
 */
#include "tests/support/private_tmp.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace quavero::test {

PrivateTempDir::PrivateTempDir() {
    const char* base = std::getenv("TMPDIR");
    const std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quavero-test-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkdtemp writes the final name into the buffer, hence the writable copy.
    if (!mkdtemp(name.data())) {
        std::perror("no temporary directory for the tests");
        return;
    }
    path_ = name.data();
    for (const char* var : {"TMPDIR", "TMP", "TEMP", "TEST_TMPDIR"}) setenv(var, path_.c_str(), 1);
}

PrivateTempDir::~PrivateTempDir() {
    if (path_.empty()) return;
    // The error code overload keeps the destructor from throwing.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace quavero::test
