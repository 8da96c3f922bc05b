#pragma once
// Store texts are bytes: shown as UTF-8 when they are valid UTF-8, else as
// Latin-1 (every byte a character), so no name is ever shown mangled or lost.
#include <QString>

#include <string>

namespace quavero {

QString from_store_text(const char* bytes, std::size_t size);
inline QString from_store_text(const std::string& s) { return from_store_text(s.data(), s.size()); }
// Text of a fixed-size field: up to the first NUL or `capacity` bytes.
QString from_store_field(const char* field, std::size_t capacity);

} // namespace quavero
