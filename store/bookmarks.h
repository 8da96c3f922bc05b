#pragma once
// Named song positions, stored in song files in this 25-byte layout.
#include <cstddef>
#include <cstdint>

namespace quavero {

constexpr int BOOKMARK_MAX = 100;
constexpr int BOOKMARK_NAME_LEN = 21; // 20 characters and the NUL

#pragma pack(push, 1)
struct Bookmark {
    char name[BOOKMARK_NAME_LEN];
    std::uint32_t time;
};
#pragma pack(pop)
static_assert(sizeof(Bookmark) == 25);
static_assert(offsetof(Bookmark, time) == 21);

extern Bookmark bookmarks[BOOKMARK_MAX];
extern int bookmark_count;

void clear_bookmarks();
// Appends a bookmark; 0 when the table is full.
int add_bookmark(const char* name, std::uint32_t time);
// Removes a bookmark; the later ones move up by one. An index outside the
// table does nothing.
void delete_bookmark(int index);
// The first bookmark (in table order) whose time lies in that bar; -1 when none.
int bookmark_at_bar(std::uint32_t bar);

} // namespace quavero
