#pragma once
// The installer's messages: numbered texts, their buttons, and a formatter
// that fills the %-fields from strings (never handing a text to printf).
#include <initializer_list>
#include <string>
#include <string_view>

namespace install {

enum Msg : int {
#define STR(n, id, text) MSG_##id = n,
#include "resources/install/strings.inc"
#undef STR
};

enum class Buttons { Ok, YesNo, RetryCancel };
enum class Answer { Ok, Yes, No, Retry, Cancel };

// The text of a message; empty for an unknown number.
std::string_view message_text(int id);
Buttons message_buttons(int id);
// Every %s, %d, %ld, %c in turn takes the next argument; %% is a percent.
std::string format_message(int id, std::initializer_list<std::string> args);
std::string format_text(std::string_view text, std::initializer_list<std::string> args);

} // namespace install
