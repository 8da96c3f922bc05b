/*
 * Sends messages and questions to one replaceable sink, at first a built-in one that prints to
 * stderr and answers from its policy without waiting for input. The current pointer is never null,
 * so message_sink() can dereference it unchecked.
 */
#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace quavero {
namespace {

StderrSink default_sink;
MessageSink* current = &default_sink;

const char* buttons_hint(Buttons b) {
    switch (b) {
    case Buttons::Ok: return "";
    case Buttons::OkCancel: return " [OK/Cancel]";
    case Buttons::YesNo: return " [Yes/No]";
    case Buttons::YesNoCancel: return " [Yes/No/Cancel]";
    }
    return "";
}

} // namespace

void StderrSink::show(const Message& m) {
    if (m.title.empty() || m.title == "Quavero")
        std::fprintf(stderr, "quavero: %s\n", m.text.c_str());
    else
        std::fprintf(stderr, "quavero: %s: %s\n", m.title.c_str(), m.text.c_str());
}

Answer StderrSink::ask(const Message& m, Buttons buttons) {
    Answer a = Answer::Ok;
    switch (buttons) {
    case Buttons::Ok: a = Answer::Ok; break;
    case Buttons::OkCancel: a = policy_ == Answer::Yes ? Answer::Ok : Answer::Cancel; break;
    case Buttons::YesNo: a = policy_ == Answer::Yes ? Answer::Yes : Answer::No; break;
    // Any policy but Yes takes the most cautious button: a policy of No yields Cancel here, not
    // No.
    case Buttons::YesNoCancel: a = policy_ == Answer::Yes ? Answer::Yes : Answer::Cancel; break;
    }
    std::fprintf(stderr, "quavero: %s%s -> %s\n", m.text.c_str(), buttons_hint(buttons),
                 a == Answer::Yes ? "Yes" : a == Answer::No ? "No" : a == Answer::Ok ? "OK" : "Cancel");
    return a;
}

MessageSink& message_sink() { return *current; }

MessageSink* set_message_sink(MessageSink* sink) {
    MessageSink* old = current;
    current = sink ? sink : &default_sink;
    // Passing this pointer back later restores the previous sink.
    return old;
}

std::string format_text(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up `ap`, so the writing pass needs its own copy, made beforehand.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    // The count leaves out the terminator: "%d" with 42 gives 2, so the buffer holds 3. An
    // encoding error gives a negative count and an empty string.
    if (n > 0) {
        std::vector<char> buf(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
        out.assign(buf.data(), static_cast<std::size_t>(n));
    }
    va_end(ap2);
    return out;
}

} // namespace quavero
