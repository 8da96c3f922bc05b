#pragma once
// The one way the program talks to the user about a message: a sink that the
// GUI backs with message boxes, the command-line tool with stderr and a fixed
// answer policy, and tests with a recorder. No Qt here.
#include <string>

namespace quavero {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { None, Information, Warning, Error, Question };

struct Message {
    int number = 0;        // string-table number of the text (0 when none)
    std::string text;      // the text as shown, arguments filled in
    std::string title;     // "Quavero", "File Error", "Quavero Internal Error"
    Icon icon = Icon::None;
    bool system_modal = false;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void show(const Message& m) = 0;
    virtual Answer ask(const Message& m, Buttons buttons) = 0;
};

// Prints to stderr and answers every question with a fixed policy: the
// answer that changes nothing (No, Cancel) unless told otherwise.
class StderrSink : public MessageSink {
public:
    explicit StderrSink(Answer yes_no_policy = Answer::No) : policy_(yes_no_policy) {}
    void show(const Message& m) override;
    Answer ask(const Message& m, Buttons buttons) override;

private:
    Answer policy_;
};

// The installed sink; a StderrSink until someone installs another.
MessageSink& message_sink();
// Installs a sink (not owned) and returns the previous one; nullptr restores the default.
MessageSink* set_message_sink(MessageSink* sink);

// printf-style formatting into a std::string.
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace quavero
