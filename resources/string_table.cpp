/*
 * Builds a constant array of numbered texts from strings.inc at compile time and answers lookups
 * in it by binary search.
 */
#include "resources/strings.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quavero {
namespace {

struct Entry {
    int number;
    const char* text;
};

constexpr Entry table[] = {
#define STR(number, name, text) {number, text},
#include "resources/strings.inc"
#undef STR
};

constexpr bool sorted_and_unique() {
    for (std::size_t i = 1; i < std::size(table); ++i)
        if (table[i - 1].number >= table[i].number) return false;
    return true;
}
// The binary search needs this order; a misplaced entry stops the build.
static_assert(sorted_and_unique(), "string numbers must rise and be unique");

} // namespace

const char* load_string(int number) {
    // Gives the first entry not below the number: with 10 and 20 held, 15 lands on 20 and the
    // equality test rejects it.
    auto it = std::lower_bound(std::begin(table), std::end(table), number,
                               [](const Entry& e, int n) { return e.number < n; });
    if (it == std::end(table) || it->number != number) return "";
    return it->text;
}

} // namespace quavero
