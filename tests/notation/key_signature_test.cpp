// The key tables and what applying a key changes.
#include <gtest/gtest.h>

#include "notation/key_signature.h"

namespace quavero::test {
namespace {

TEST(KeySignature, ApplyingAKeyRenamesTheNotes) {
    apply_key_signature(8);
    EXPECT_STREQ(note_names[61], "Db3");
    EXPECT_EQ(current_key(), 8);
    apply_key_signature(99); // out of range: C major
    EXPECT_EQ(current_key(), 0);
    EXPECT_STREQ(note_names[61], "C#3");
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

TEST(KeySignature, StepTables) {
    apply_key_signature(1);
    EXPECT_EQ(key_step(0, 4), 7); // F sharp above the treble middle line B
    EXPECT_EQ(key_step(1, 2), 4); // F sharp above the bass middle line D
    apply_key_signature(14);
    EXPECT_EQ(key_step(0, 0), -1);
    EXPECT_EQ(key_step(1, 6), 9);
    EXPECT_EQ(key_step(0, 7), 0);
}

} // namespace
} // namespace quavero::test
