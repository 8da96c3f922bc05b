/*
 * Turns a message number into its text and buttons and fills the text's fields with ready-made
 * strings. The texts come from the same list that makes the MSG_ constants, so number and text
 * stay paired, and format_message passes the text it finds to format_text.
 */
#include "install/messages.h"

#include <vector>

namespace install {

std::string_view message_text(int id) {
    switch (id) {
#define STR(n, ident, text) \
    case n: return text;
#include "resources/install/strings.inc"
#undef STR
    default: return {};
    }
}

Buttons message_buttons(int id) {
    switch (id) {
    case MSG_SURE_TO_CANCEL:
    case MSG_START_NOW: return Buttons::YesNo;
    case MSG_NO_COPY_MEMORY:
    case MSG_CANT_CREATE_DEST:
    case MSG_SOURCE_DAMAGED: return Buttons::RetryCancel;
    default: return Buttons::Ok;
    }
}

// `%ld of %s` with "5" and "A" gives `5 of A`. A field without an argument left vanishes, surplus
// arguments are ignored, and a percent before anything else stays as written.
std::string format_text(std::string_view text, std::initializer_list<std::string> args) {
    std::vector<std::string> a(args);
    std::size_t next = 0;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        std::size_t j = i + 1;
        if (text[j] == '%') {
            out.push_back('%');
            i = j;
            continue;
        }
        while (j < text.size() && text[j] == 'l') ++j;
        if (j < text.size() && (text[j] == 's' || text[j] == 'd' || text[j] == 'c' || text[j] == 'u')) {
            if (next < a.size()) out.append(a[next]);
            ++next;
            i = j;
        } else {
            out.push_back('%');
        }
    }
    return out;
}

std::string format_message(int id, std::initializer_list<std::string> args) {
    return format_text(message_text(id), args);
}

} // namespace install
