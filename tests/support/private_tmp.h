#pragma once
// A test program's own temporary directory: made fresh under the system's
// temporary directory, named for the programs it starts (TMPDIR, TMP, TEMP)
// and for gtest's TempDir() (TEST_TMPDIR), removed with everything in it at
// the end. Fixed file names in tests and the undo file then never meet
// those of another test or of another test run on the same machine.
#include <string>

namespace quavero::test {

class PrivateTempDir {
public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace quavero::test
