#include "store/bookmarks.h"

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

} // namespace quavero
