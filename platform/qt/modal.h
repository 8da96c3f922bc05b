#pragma once
// Whether a modal dialog or message box runs its own nested event loop.
// Work that must not run in the middle of an operation (the engine's re-cue,
// the auto-save) skips its timer tick while this is true: the operation that
// opened the dialog may have left events marked or half changed.
namespace quavero {

bool modal_loop_running();

// Marks a nested loop for its lifetime (message boxes and dialogs that the
// program runs itself; Qt's own modal widgets are seen without it).
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
};

} // namespace quavero
