/*
 * Stands in for the user when there is no display: each question is answered at once from the
 * options or by a fixed rule, so a run never waits for input.
 */
#include "install/headless.h"

#include <cstdio>

#include "install/fsops.h"

namespace install {

std::string message_line(int id, const std::string& text) {
    std::string line = std::to_string(id) + " ";
    for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return line;
}

bool HeadlessFrontend::welcome(const std::string&, std::string&) {
    // A second welcome means the first destination was refused: give up.
    if (welcomed_) return false;
    welcomed_ = true;
    return true;
}

bool HeadlessFrontend::insert_disk(const std::string&, std::uint16_t disk, const std::string&, std::string& source) {
    const auto it = o_.disks.find(disk);
    // Offering the source already in use could repeat the question without end. Both sides are
    // normalized, so "disk2/" and "./disk2" count as the same.
    if (it == o_.disks.end() || normalize(it->second, current_dir()) == normalize(source, current_dir())) return false;
    source = it->second;
    return true;
}

ReplaceChoice HeadlessFrontend::replace(const std::string&, const std::string&, bool& repeat) {
    repeat = true;
    return o_.replace_all ? ReplaceChoice::Replace : ReplaceChoice::Skip;
}

Answer HeadlessFrontend::message(int id, const std::string& text, Buttons buttons) {
    std::fprintf(stderr, "%s\n", message_line(id, text).c_str());
    switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    // Nothing would have changed before a retry, so the answer is to give up.
    case Buttons::RetryCancel: return Answer::Cancel;
    // Every question gets a yes except starting the installed program, which needs the run option.
    case Buttons::YesNo: return id == MSG_START_NOW && !o_.run ? Answer::No : Answer::Yes;
    }
    return Answer::Ok;
}

void HeadlessFrontend::trace(const std::string& line) {
    if (o_.verbose) std::printf("%s\n", line.c_str());
}

} // namespace install
