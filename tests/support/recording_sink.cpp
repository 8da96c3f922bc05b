/*
 * Keeps what set_message_sink returned at construction and hands it back at destruction, so nested
 * sinks must end in reverse order.
 */
#include "tests/support/recording_sink.h"

namespace quavero::test {

RecordingSink::RecordingSink() : previous_(set_message_sink(this)) {}
RecordingSink::~RecordingSink() { set_message_sink(previous_); }

std::vector<int> RecordingSink::numbers() const {
    std::vector<int> n;
    for (const auto& m : shown) n.push_back(m.number);
    return n;
}

} // namespace quavero::test
