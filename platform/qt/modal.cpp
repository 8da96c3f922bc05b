/*
 * Tells whether a modal loop runs from a count of live scopes, which may nest, or from Qt's active
 * modal widget.
 */
#include "platform/qt/modal.h"

#include <QApplication>

namespace quavero {
namespace {
int depth = 0;
}

bool modal_loop_running() {
    if (depth > 0) return true;
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget() != nullptr;
}

ModalScope::ModalScope() { ++depth; }
ModalScope::~ModalScope() { --depth; }

} // namespace quavero
