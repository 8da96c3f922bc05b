/*
 * Adding and deleting keep the bookmarks packed at the front of a fixed array, with bookmark_count
 * marking the end of the live entries; clearing resets only that count.
 */
#include "store/bookmarks.h"

#include <cstring>

#include "store/timebase.h"
#include "store/track_record.h"

namespace quavero {

Bookmark bookmarks[BOOKMARK_MAX];
int bookmark_count = 0;

void clear_bookmarks() { bookmark_count = 0; }

int add_bookmark(const char* name, std::uint32_t time) {
    if (bookmark_count >= BOOKMARK_MAX) return 0;
    Bookmark& b = bookmarks[bookmark_count++];
    set_fixed_text(b.name, name);
    b.time = time;
    return 1;
}

void delete_bookmark(int index) {
    if (index < 0 || index >= bookmark_count) return;
    // With 5 bookmarks, deleting index 1 moves 3 records; deleting the last one moves 0 bytes.
    std::memmove(bookmarks + index, bookmarks + index + 1, sizeof(Bookmark) * static_cast<std::size_t>(bookmark_count - index - 1));
    --bookmark_count;
}

int bookmark_at_bar(std::uint32_t bar) {
    for (int i = 0; i < bookmark_count; ++i)
        if (ticks_to_bbt(bookmarks[i].time).bar == bar) return i;
    return -1;
}

} // namespace quavero
