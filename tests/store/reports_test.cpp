/*
 * Checks what the store's message functions display and what its string table returns. A
 * RecordingSink on the stack stands in for the screen: boxes land in its shown list in call order,
 * and questions take their reply from its answers list. The sink therefore has to exist before the
 * first message call.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "resources/strings.h"
#include "store/reports.h"
#include "tests/support/recording_sink.h"

namespace quavero {
namespace {

TEST(Reports, MessageBoxesCarryNumberTextAndTitle) {
    test::RecordingSink sink;
    show_message(S_TOO_MANY_EVENTS);
    show_out_of_memory();
    show_file_error(ENOENT, "/no/such/song.sng");
    report_check("x != 0", "conduct", 42);
    report_position("seq", 7);
    ASSERT_EQ(sink.shown.size(), 5u);
    EXPECT_EQ(sink.shown[0].text, "Too many events.");
    EXPECT_EQ(sink.shown[0].title, "Quavero");
    EXPECT_EQ(sink.shown[1].number, 72);
    EXPECT_EQ(sink.shown[2].title, "File Error");
    // The system's own wording for ENOENT is looked up at run time, so the expected text holds on
    // other platforms.
    EXPECT_EQ(sink.shown[2].text, system_error_text(ENOENT) + ": /no/such/song.sng");
    EXPECT_TRUE(sink.shown[2].system_modal);
    EXPECT_EQ(sink.shown[3].text, "Exp: x != 0 FILE: conduct, LINE: 42");
    EXPECT_EQ(sink.shown[3].title, "Quavero Internal Error");
    EXPECT_EQ(sink.shown[4].text, "FILE: seq, LINE: 7");
}

TEST(Reports, LongTextsAreCutToWhatTheLoaderReads) {
    test::RecordingSink sink;
    show_message(S_CANNOT_DISPLAY_MEASURE);
    EXPECT_EQ(sink.shown.at(0).text.size(), 79u);
}

TEST(Reports, QuestionsGetTheScriptedAnswer) {
    test::RecordingSink sink;
    sink.answers = {Answer::Yes};
    EXPECT_EQ(ask_message(S_SAVE_CHANGES, Buttons::YesNoCancel), Answer::Yes);
    EXPECT_EQ(sink.numbers(), (std::vector<int>{S_SAVE_CHANGES}));
}

TEST(Reports, StringTableLookups) {
    EXPECT_STREQ(load_string(15), "Too many events.");
    EXPECT_STREQ(load_string(71), "Quavero Internal Error");
    // A number without a string yields an empty text, not a null pointer.
    EXPECT_STREQ(load_string(9999), "");
}

} // namespace
} // namespace quavero
