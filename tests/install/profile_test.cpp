// Setting one INI entry: everything else stays byte for byte.
#include <gtest/gtest.h>

#include "install/profile.h"
#include "tmpdir.h"

namespace install {
namespace {

// Keys and sections match regardless of case, and the matching line is rewritten with the caller's
// spelling. A new key goes after the section's last entry, before the blank line, and new lines
// take the file's own line ending. Text without a final newline gets one first, so "A=1" and "K=v"
// do not run together.
TEST(Profile, SetEntry) {
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    };
    const Case cases[] = {
        {"", "S", "K", "[S]\nK=v\n"},
        {"[s]\r\nk = old\r\nz=1\r\n", "S", "K", "[s]\r\nK=v\r\nz=1\r\n"},
        {"[S]\nA=1\n\n[T]\nB=2\n", "S", "K", "[S]\nA=1\nK=v\n\n[T]\nB=2\n"},
        {"[S]\nA=1", "S", "K", "[S]\nA=1\nK=v\n"},
        {"; c\n[T]\nB=2", "S", "K", "; c\n[T]\nB=2\n[S]\nK=v\n"},
        {"[S]\n;K=commented\n[T]\nK=other\n", "S", "K", "[S]\n;K=commented\nK=v\n[T]\nK=other\n"},
        {"odd line  \n[ S ]\n", "s", "k", "odd line  \n[ S ]\nk=v\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(set_profile_entry(c.before, c.section, c.key, "v"), c.after) << c.before;
}

TEST(Profile, WritesBesideAndRenames) {
    test::TempDir tmp;
    const std::string path = tmp / "win.ini";
    ASSERT_TRUE(write_profile_string(path, "S", "K", "1"));
    ASSERT_TRUE(write_profile_string(path, "S", "K", "2"));
    EXPECT_EQ(test::read_file(path), "[S]\nK=2\n");
    EXPECT_FALSE(write_profile_string(tmp / "no/such/dir/win.ini", "S", "K", "1"));
    // A temporary left beside win.ini would make this 2.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

} // namespace
} // namespace install
