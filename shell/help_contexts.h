#pragma once
// The help context of each menu command: the anchor its help page opens at.
namespace quavero {

// 0 when the command has no context ("Help not available for that menu item.").
int help_context(int command_id);

// The context text handed to the help window: the number, "index" for the
// contents, "keys" for the keyboard page, "using" for help on help.
constexpr const char* HELP_INDEX = "index";
constexpr const char* HELP_KEYS = "keys";
constexpr const char* HELP_USING = "using";

} // namespace quavero
