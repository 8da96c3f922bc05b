#pragma once
// A message sink that records what would have been shown and answers
// questions from a script, so tests can assert which message appeared.
#include <deque>
#include <vector>

#include "platform/messages.h"

namespace quavero::test {

class RecordingSink : public MessageSink {
public:
    RecordingSink();
    ~RecordingSink() override;
    void show(const Message& m) override { shown.push_back(m); }
    Answer ask(const Message& m, Buttons) override {
        shown.push_back(m);
        if (answers.empty()) return Answer::No;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    // The string numbers shown, in order.
    std::vector<int> numbers() const;
    std::vector<Message> shown;
    std::deque<Answer> answers;

private:
    MessageSink* previous_;
};

} // namespace quavero::test
