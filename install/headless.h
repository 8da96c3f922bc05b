#pragma once
// The front end without a display: the command line answers every dialog,
// each message is one line on stderr, the trace goes to stdout.
#include "install/installer.h"
#include "install/options.h"

namespace install {

class HeadlessFrontend : public Frontend {
public:
    explicit HeadlessFrontend(const Options& o) : o_(o) {}
    bool welcome(const std::string& caption, std::string& dest) override;
    void status_show(const std::string&) override {}
    void status_hide() override {}
    void status_phase(const std::string&) override {}
    void status_item(const std::string&) override {}
    void meter(std::uint32_t, std::uint32_t) override {}
    bool poll_cancel() override { return false; }
    bool insert_disk(const std::string& caption, std::uint16_t disk, const std::string& description,
                     std::string& source) override;
    ReplaceChoice replace(const std::string& caption, const std::string& file, bool& repeat) override;
    void readme(const std::string&) override {}
    Answer message(int id, const std::string& text, Buttons buttons) override;
    void trace(const std::string& line) override;

private:
    const Options& o_;
    bool welcomed_ = false;
};

// One message as a line: number, blank, text with line breaks as blanks.
std::string message_line(int id, const std::string& text);

} // namespace install
