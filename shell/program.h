#pragma once
// Start-up and shut-down of the program, in their fixed order, around the
// frame window. main() runs one Program; tests run many in one process.
#include <memory>
#include <optional>
#include <string>

#include "driver/driver.h"

namespace quavero {

class FrameWindow;
class QtEventLoop;
class QtMessageSink;
class QtDriverListener;

struct StartOptions {
    std::string file;                   // a song or MIDI file to open, or ""
    std::optional<DriverConfig> driver; // unset: the user's driver.ini
    bool message_boxes = true;          // install the message-box sink (tests keep theirs)
    bool show = true;                   // show the frame
};

class Program {
public:
    Program();
    ~Program(); // shuts down when start() succeeded
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs start-up. False when the program cannot run; failure() says why
    // (it has been shown already where the user could see it). When the
    // driver did not open, start-up finishes and quit_at_once() is set.
    bool start(const StartOptions& options);
    const std::string& failure() const { return failure_; }
    bool quit_at_once() const { return quit_at_once_; }
    FrameWindow* frame() const { return frame_.get(); }
    // Everything start() set up, in reverse; safe to call twice.
    void shut_down();

private:
    bool fail(const std::string& reason);

    std::unique_ptr<QtEventLoop> loop_;
    std::unique_ptr<QtMessageSink> sink_;
    std::unique_ptr<QtDriverListener> listener_;
    std::unique_ptr<FrameWindow> frame_;
    class EventLoop* previous_loop_ = nullptr;
    class MessageSink* previous_sink_ = nullptr;
    bool started_ = false;
    bool driver_open_ = false;
    bool quit_at_once_ = false;
    std::string failure_;
};

} // namespace quavero
