/*
 * Decodes stored bytes to QString as UTF-8, and decodes the same bytes again as Latin-1 if that
 * reports an error.
 */
#include "platform/qt/qt_text.h"

#include <QStringDecoder>

#include <cstring>

namespace quavero {

QString from_store_text(const char* bytes, std::size_t size) {
    const auto n = static_cast<qsizetype>(size);
    // Stateless makes a sequence cut off at the end an error instead of a wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(bytes, n));
    if (!utf8.hasError()) return s;
    return QString::fromLatin1(bytes, n);
}

QString from_store_field(const char* field, std::size_t capacity) {
    const void* nul = std::memchr(field, 0, capacity);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : capacity;
    return from_store_text(field, n);
}

} // namespace quavero
