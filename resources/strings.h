#pragma once
// Identifiers and lookup for the program's string table (strings.inc).
namespace quavero {

enum StringId : int {
#define STR(number, name, text) S_##name = number,
#include "resources/strings.inc"
#undef STR
};

// The text of a string number; "" for a number the table does not hold.
const char* load_string(int number);

} // namespace quavero
