#include <gtest/gtest.h>

#include <string>

#include "notation/note_names.h"

namespace quavero {
namespace {

struct NameCase {
    int key_index;
    int key;
    const char* name;
};

TEST(NoteNames, SpellingFollowsTheKey) {
    const NameCase cases[] = {
        {0, 0, "C-2"},  {0, 60, "C3"},   {0, 61, "C#3"}, {0, 127, "G8"},  {0, 128, "G#?"}, {0, 139, "G?"},
        {8, 61, "Db3"}, {8, 128, "Ab?"}, {6, 5, "E#-2"}, {6, 125, "E#8"}, {6, 65, "E#3"},  {7, 60, "B#2"},
        {7, 65, "E#3"}, {13, 131, "Cb?"}, {13, 119, "Cb8"}, {14, 59, "Cb3"}, {14, 64, "Fb3"}, {3, 139, "G?"},
        // B# is the B below its key's block, Cb the C above; past key 127 no
        // octave, and only key 131 among those is spelt anew.
        {7, 0, "B#-3"}, {13, 11, "Cb-1"}, {14, 131, "Cb?"}, {12, 131, "B?"}, {6, 137, "F?"}, {7, 132, "C?"}, {14, 136, "E?"},
    };
    for (const NameCase& c : cases) {
        build_note_names(c.key_index);
        EXPECT_STREQ(note_names[c.key], c.name) << "key index " << c.key_index << ", key " << c.key;
    }
    build_note_names(0);
}

TEST(NoteNames, NoNaturalNameSurvivesItsEnharmonicReplacement) {
    build_note_names(6);
    EXPECT_EQ(find_note_name("F3"), -1);
    build_note_names(7);
    EXPECT_EQ(find_note_name("C3"), -1);
    build_note_names(13);
    EXPECT_EQ(find_note_name("B?"), -1);
    EXPECT_EQ(find_note_name("Cb?"), 131);
    build_note_names(0);
}

TEST(NoteNames, TypedNamesAreFoundWhateverTheirCase) {
    build_note_names(0);
    EXPECT_EQ(find_note_name("c3"), 60);
    EXPECT_EQ(find_note_name("C#3"), 61);
    EXPECT_EQ(find_note_name("g#?"), 128);
    EXPECT_EQ(find_note_name("Db3"), -1); // not this key's spelling
    EXPECT_EQ(find_note_name("C 3"), -1);
    EXPECT_EQ(find_note_name(""), -1);
    build_note_names(9);
    EXPECT_EQ(find_note_name("db3"), 61);
    EXPECT_EQ(find_note_name("BB-2"), 10);
    build_note_names(99); // out of range counts as C major
    EXPECT_STREQ(note_names[61], "C#3");
}

} // namespace
} // namespace quavero
