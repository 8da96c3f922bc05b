// Note names and the key tables.
#include <gtest/gtest.h>

#include "notation/key_signature.h"

namespace quavero::test {
namespace {

TEST(KeySignature, NoteNamesFollowTheKey) {
    struct Case { int key_index; int key; const char* name; } cases[] = {
        {0, 61, "C#3"}, {8, 61, "Db3"}, {0, 0, "C-2"}, {0, 60, "C3"}, {0, 127, "G8"},
        {6, 5, "E#-2"}, {6, 125, "E#8"}, {6, 65, "E#3"}, {7, 60, "B#3"}, {13, 131, "Cb8"},
        {13, 119, "Cb7"}, {14, 59, "Cb2"}, {14, 64, "Fb3"}, {0, 128, "G#?"}, {8, 128, "Ab?"},
        {3, 139, "G?"}, {14, 139, "G?"},
    };
    for (const auto& c : cases) {
        apply_key_signature(c.key_index);
        EXPECT_EQ(note_names[static_cast<std::size_t>(c.key)], c.name) << c.key_index << " " << c.key;
    }
    apply_key_signature(6);
    for (const auto& n : note_names) EXPECT_NE(n, "F3");
    apply_key_signature(7);
    for (const auto& n : note_names) EXPECT_NE(n, "C3");
    apply_key_signature(99); // out of range: C major
    EXPECT_EQ(current_key(), 0);
    EXPECT_EQ(note_names[61], "C#3");
}

TEST(KeySignature, PitchClassTables) {
    // C major to D major: F# and C# lose their signs, F and C gain naturals.
    EXPECT_TRUE(pitch_class_table(0)[6].marked);
    EXPECT_FALSE(pitch_class_table(2)[6].marked);
    EXPECT_FALSE(pitch_class_table(0)[5].marked);
    EXPECT_TRUE(pitch_class_table(2)[5].marked);
    EXPECT_EQ(pitch_class_table(2)[5].accidental, 0);
    // Seven sharps: C is B sharp a step lower; seven flats: B is C flat a step higher.
    EXPECT_EQ(pitch_class_table(7)[0].degree, 0);
    EXPECT_EQ(pitch_class_table(7)[0].accidental, 1);
    EXPECT_EQ(pitch_class_table(14)[11].degree, 8);
    EXPECT_EQ(pitch_class_table(14)[11].accidental, 2);
    EXPECT_EQ(pitch_class_table(14)[4].degree, 4); // F flat
    EXPECT_EQ(pitch_class_table(1)[8].accidental, 1);
    apply_key_signature(9);
    EXPECT_EQ(&current_pitch_classes(), &pitch_class_table(9));
}

TEST(KeySignature, StepTablesAndParsing) {
    apply_key_signature(1);
    EXPECT_EQ(key_step(0, 4), 7); // F sharp above the treble middle line B
    EXPECT_EQ(key_step(1, 2), 4); // F sharp above the bass middle line D
    apply_key_signature(14);
    EXPECT_EQ(key_step(0, 0), -1);
    EXPECT_EQ(key_step(1, 6), 9);
    EXPECT_EQ(key_step(0, 7), 0);
    EXPECT_EQ(parse_note_name("Cb2"), 59);
    EXPECT_EQ(parse_note_name("C#3"), -1); // not how this key spells it
    apply_key_signature(0);
    EXPECT_EQ(parse_note_name(" c#3 "), 61);
    EXPECT_EQ(parse_note_name("C-2"), 0);
    EXPECT_EQ(parse_note_name("H3"), -1);
    EXPECT_EQ(parse_note_name(""), -1);
}

} // namespace
} // namespace quavero::test
