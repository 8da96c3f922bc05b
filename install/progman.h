#pragma once
// The program group: the client sends the Program Manager's command strings
// one by one and stops at the first refusal; the server takes the same
// strings apart and realises each group as a freedesktop menu (a .directory
// file, a merged .menu and one .desktop file per item).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "install/inf.h"

namespace install {

class GroupServer {
public:
    virtual ~GroupServer() = default;
    // Makes the server ready; after a failure every command fails.
    virtual bool start() = 0;
    // One command string; true for a positive acknowledgement.
    virtual bool execute(const std::string& command) = 0;
};

using Log = std::function<void(const std::string&)>;
using DirResolver = std::function<std::string(std::uint16_t)>;

// Creates the group and adds the items of the INF; true when the last
// command sent was acknowledged.
bool register_group(const Inf& inf, const DirResolver& resolve, GroupServer& server, const Log& log);

// An argument as it travels in a command: double-quoted (a quote doubled)
// when it holds `,()[]"` or begins or ends with a blank.
std::string quote_argument(std::string_view arg);
// Splits "[Name(a,b)]" into its name and unquoted arguments.
bool parse_command(std::string_view command, std::string& name, std::vector<std::string>& args);

// A name safe in a file name: A-Z a-z 0-9 kept, every other byte `_XX`.
std::string encode_name(std::string_view name);
// The value of an Exec key that runs exactly `program`.
std::string desktop_exec(std::string_view program);
// A desktop entry string value (backslash, line breaks escaped).
std::string desktop_string(std::string_view text);

class DesktopMenuServer : public GroupServer {
public:
    // $XDG_DATA_HOME and $XDG_CONFIG_HOME.
    DesktopMenuServer(std::string data_home, std::string config_home);
    bool start() override;
    bool execute(const std::string& command) override;

    std::string applications_dir() const;
    std::string directories_dir() const;
    std::string menus_dir() const;

private:
    bool create_group(const std::vector<std::string>& args);
    bool show_group(const std::vector<std::string>& args);
    bool replace_item(const std::vector<std::string>& args);
    bool add_item(const std::vector<std::string>& args);
    bool write_menu();
    std::string item_path(const std::string& description) const;

    std::string data_home_, config_home_;
    bool started_ = false;
    std::string group_; // the group the item commands go to
};

} // namespace install
