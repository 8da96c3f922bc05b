#pragma once
// Bank-select macro texts compiled into byte recipes. A macro is checked once
// when compiled; sending only fills in the channel and the bank.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quavero {

constexpr std::size_t MACRO_MAX_BYTES = 80; // status, port and data bytes together

enum class MacroMark : std::uint8_t { None, Channel, BankHigh, BankLow };

struct MacroByte {
    std::uint8_t value;
    MacroMark mark;
};

struct CompiledMacro {
    bool ok = false;
    std::vector<MacroByte> bytes; // MIDI bytes, without the port
    // Why it failed: the word (1-based position in the text) and a string number.
    int error_word = 0;
    std::string error_text;
    int error_message = 0;
};

CompiledMacro compile_bank_macro(const std::string& text);

// The MIDI messages a compiled macro sends for a channel 1..16 and a bank
// field (bank + 1, 1..16384), each message whole (a sysex from F0 to F7).
std::vector<std::vector<std::uint8_t>> expand_bank_macro(const CompiledMacro& m, int channel, int bank);

// The bytes a macro puts into the driver's queue: each status byte followed
// by the port, then its data bytes.
std::vector<std::uint8_t> macro_queue_bytes(const std::vector<std::vector<std::uint8_t>>& messages, int port);

} // namespace quavero
