/*
 * Stands in for the user during an install run: calls that need a decision take the next answer
 * from a queue, and calls that show something store it for the test to compare. When a queue is
 * empty, welcome() and insert_disk() refuse, replace() cancels, and message() picks an answer from
 * its buttons. Queues, counters and recordings carry over between runs on one object, so a second
 * run needs a fresh one to start from nothing.
 */
#pragma once
// A front end that answers from a script and records what it was shown.
#include <deque>
#include <functional>
#include <map>

#include "install/installer.h"

namespace install::test {

struct ScriptedFrontend : Frontend {
    // Answers, taken in order; a missing one is the safe choice.
    std::deque<std::string> welcome_answers;   // "" = the preset, "QUIT" = Quit
    std::deque<std::string> disk_answers;      // "CANCEL" = Cancel
    std::deque<std::pair<ReplaceChoice, bool>> replace_answers;
    std::map<int, std::deque<Answer>> answers; // per message number
    std::function<void(int)> on_message;       // runs before the answer
    int cancel_at_poll = -1;                   // Cancel pressed on that poll

    std::vector<int> messages;
    std::vector<std::string> texts, traces, replaced_files, disks_asked;
    std::string readme_text;
    bool readme_shown = false;
    int welcomes = 0, polls = 0;
    std::uint32_t meter_max = 0, meter_pos = 0;

    bool welcome(const std::string&, std::string& dest) override {
        ++welcomes;
        if (welcome_answers.empty()) return false;
        const std::string a = welcome_answers.front();
        welcome_answers.pop_front();
        if (a == "QUIT") return false;
        if (!a.empty()) dest = a;
        return true;
    }
    void status_show(const std::string&) override {}
    void status_hide() override {}
    void status_phase(const std::string&) override {}
    void status_item(const std::string&) override {}
    void meter(std::uint32_t maximum, std::uint32_t position) override {
        meter_max = maximum;
        meter_pos = position;
    }
    // Polls count from 0 and the increment runs on every call, so this is true at most once: a
    // value of 2 cancels on the third poll, and -1 never matches.
    bool poll_cancel() override { return polls++ == cancel_at_poll; }
    bool insert_disk(const std::string&, std::uint16_t, const std::string& description, std::string& source) override {
        disks_asked.push_back(description);
        if (disk_answers.empty()) return false;
        const std::string a = disk_answers.front();
        disk_answers.pop_front();
        if (a == "CANCEL") return false;
        source = a;
        return true;
    }
    ReplaceChoice replace(const std::string&, const std::string& file, bool& repeat) override {
        replaced_files.push_back(file);
        if (replace_answers.empty()) return ReplaceChoice::Cancel;
        const auto a = replace_answers.front();
        replace_answers.pop_front();
        repeat = a.second;
        return a.first;
    }
    void readme(const std::string& text) override {
        readme_shown = true;
        readme_text = text;
    }
    Answer message(int id, const std::string& text, Buttons buttons) override {
        messages.push_back(id);
        texts.push_back(text);
        // Runs after the message is recorded and before the answer is looked up, so the hook can
        // change files or queue an answer first.
        if (on_message) on_message(id);
        auto& q = answers[id];
        if (!q.empty()) {
            const Answer a = q.front();
            q.pop_front();
            return a;
        }
        // With no scripted answer a Yes/No question is answered Yes, so a confirmation to cancel
        // goes through unless a test scripts No.
        return buttons == Buttons::Ok ? Answer::Ok : buttons == Buttons::YesNo ? Answer::Yes : Answer::Cancel;
    }
    void trace(const std::string& line) override { traces.push_back(line); }
};

} // namespace install::test
