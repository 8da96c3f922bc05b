#pragma once
// The program's four reporting operations, shared by every subsystem so that
// all report in the same words.
#include <string>

#include "platform/messages.h"

namespace quavero {

// A string-table text (at most 79 characters) in a box titled "Quavero".
void show_message(int number, Icon icon = Icon::None);
// The same for a text with its printf arguments already filled in.
void show_message_text(int number, const std::string& text, Icon icon = Icon::None);
// A question from the string table, titled "Quavero".
Answer ask_message(int number, Buttons buttons, Icon icon = Icon::Question);
void show_out_of_memory();
// "%s: %s" with the system's text for the open error `error_code` (errno) and the path.
void show_file_error(int error_code, const std::string& path);
// "Exp: %s FILE: %s, LINE: %d", titled "Quavero Internal Error"; the caller goes on.
void report_check(const char* expression, const char* source, int line);
void report_position(const char* source, int line);

// The system's text for an open error code.
std::string system_error_text(int error_code);

} // namespace quavero
