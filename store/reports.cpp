/*
 * Builds Message records from string-table texts and hands them to message_sink() to be shown or
 * asked. Ordinary messages go through product_message() and carry the product name as title; file
 * errors and internal reports fill their own record, with another title, a warning icon and the
 * system_modal flag.
 */
#include "store/reports.h"

#include <cstring>

#include "resources/strings.h"

namespace quavero {
namespace {

constexpr std::size_t MAX_MESSAGE = 79; // what the message loader reads

Message product_message(int number, std::string text, Icon icon) {
    Message m;
    m.number = number;
    m.text = std::move(text);
    m.title = load_string(S_PRODUCT_NAME);
    m.icon = icon;
    return m;
}

} // namespace

void show_message(int number, Icon icon) {
    std::string text = load_string(number);
    // The cut applies to table texts shown here; show_message_text() and ask_message() pass theirs
    // on at full length.
    if (text.size() > MAX_MESSAGE) text.resize(MAX_MESSAGE);
    message_sink().show(product_message(number, std::move(text), icon));
}

void show_message_text(int number, const std::string& text, Icon icon) {
    message_sink().show(product_message(number, text, icon));
}

Answer ask_message(int number, Buttons buttons, Icon icon) {
    return message_sink().ask(product_message(number, load_string(number), icon), buttons);
}

void show_out_of_memory() { show_message(S_OUT_OF_MEMORY); }

std::string system_error_text(int error_code) {
    const char* t = std::strerror(error_code);
    // Copying into the returned string matters, since a later strerror call may overwrite the text
    // t points to.
    return t ? t : "Unknown error";
}

void show_file_error(int error_code, const std::string& path) {
    Message m;
    m.number = S_FILE_ERROR_FORMAT;
    // The temporary strings live until the whole statement ends, so their c_str() pointers hold
    // during format_text().
    m.text = format_text(load_string(S_FILE_ERROR_FORMAT), system_error_text(error_code).c_str(),
                         path.c_str());
    m.title = load_string(S_FILE_ERROR_TITLE);
    m.icon = Icon::Warning;
    m.system_modal = true;
    message_sink().show(m);
}

void report_check(const char* expression, const char* source, int line) {
    Message m;
    m.number = S_CHECK_FORMAT;
    // The arguments must match the table text's %s, %s and %d in order and type.
    m.text = format_text(load_string(S_CHECK_FORMAT), expression, source, line);
    m.title = load_string(S_INTERNAL_ERROR_TITLE);
    m.icon = Icon::Warning;
    m.system_modal = true;
    message_sink().show(m);
}

void report_position(const char* source, int line) {
    Message m;
    m.number = S_POSITION_FORMAT;
    m.text = format_text(load_string(S_POSITION_FORMAT), source, line);
    m.title = load_string(S_INTERNAL_ERROR_TITLE);
    m.icon = Icon::Warning;
    m.system_modal = true;
    message_sink().show(m);
}

} // namespace quavero
