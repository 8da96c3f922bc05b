/*
 * Turns the settings of a track record into MIDI channel messages and hands them to
 * engine_direct_send. Program, volume and pan messages are built directly, while a bank change
 * runs a macro from a cache that is filled on demand and checked against the current macro text.
 * An entry is therefore compiled again when its text in bank_macros changes. compile_bank_macros
 * also sets the file name used in error messages, so it has to run after each read of the table.
 */
#include "engine/track_output.h"

#include <array>
#include <cstdint>

#include "engine/engine.h"
#include "files/bank_macros.h"
#include "files/macro_compiler.h"
#include "platform/messages.h"
#include "resources/strings.h"
#include "store/reports.h"
#include "store/track_table.h"

namespace quavero {

namespace {

struct CachedMacro {
    std::string text; // what `compiled` was made from
    CompiledMacro compiled;
    bool valid = false;
};
std::array<CachedMacro, BANK_MACRO_MAX> cache;
std::string macro_file_name = BANK_MACRO_FILE;

const CompiledMacro* compiled_entry(int i) {
    if (i < 0 || i >= macro_count || i >= BANK_MACRO_MAX) return nullptr;
    CachedMacro& c = cache[static_cast<std::size_t>(i)];
    const char* text = bank_macros[i].macro;
    if (bank_macro_too_long(i)) return nullptr; // reported when the file was read
    if (!c.valid || c.text != text) {
        c.text = text;
        c.compiled = compile_bank_macro(c.text);
        // Set for a failed compile too, so a bad macro is reported once and later sends go
        // straight to the fallback.
        c.valid = true;
        if (!c.compiled.ok) {
            const int line = 2 * i + 2; // name and macro lines in pairs
            show_message_text(c.compiled.error_message,
                              format_text(load_string(c.compiled.error_message), macro_file_name.c_str(), line,
                                          c.compiled.error_word, c.compiled.error_text.c_str()),
                              Icon::Warning);
        }
    }
    return c.compiled.ok ? &c.compiled : nullptr;
}

void send3(std::uint8_t a, std::uint8_t b, std::uint8_t c, int port) {
    const std::uint8_t m[3] = {a, b, c};
    engine_direct_send(m, 3, port);
}

bool sendable(const TrackRecord& r) { return driver_is_open() && r.channel >= 1 && r.channel <= 16; }

std::uint8_t status_of(std::uint8_t base, const TrackRecord& r) {
    // Channels count from 1 in the record and from 0 in the status byte: base 0xC0 with channel 10
    // gives 0xC9.
    return static_cast<std::uint8_t>(base | ((r.channel - 1) & 0x0F));
}

} // namespace

void compile_bank_macros(const std::string& file) {
    macro_file_name = file;
    // Results are dropped even where the text is unchanged, so errors are shown again under the
    // new file name.
    for (auto& c : cache) c.valid = false;
    for (int i = 0; i < macro_count; ++i) compiled_entry(i);
}

void send_bank_macro(int port, int channel, int bank, int macro) {
    if (!driver_is_open() || channel < 1 || channel > 16 || bank < 1 || bank > 16384) return;
    if (const CompiledMacro* m = compiled_entry(macro)) {
        for (const auto& msg : expand_bank_macro(*m, channel, bank)) engine_direct_send(msg.data(), msg.size(), port);
        return;
    }
    const auto status = static_cast<std::uint8_t>(0xB0 | (channel - 1));
    // The bank counts from 1 and is split into two 7-bit halves: bank 300 becomes 299, sent as 2
    // on controller 0 and 43 on controller 32.
    send3(status, 0, static_cast<std::uint8_t>(((bank - 1) >> 7) & 0x7F), port);
    send3(status, 32, static_cast<std::uint8_t>((bank - 1) & 0x7F), port);
}

void send_program(int trk) {
    const TrackRecord& r = track_records[trk];
    if (!sendable(r) || r.patch == 0) return;
    const std::uint8_t m[2] = {status_of(0xC0, r), static_cast<std::uint8_t>((r.patch - 1) & 0x7F)};
    engine_direct_send(m, 2, r.port);
}

void send_volume(int trk) {
    const TrackRecord& r = track_records[trk];
    if (!sendable(r) || r.volume == 0) return;
    send3(status_of(0xB0, r), 7, static_cast<std::uint8_t>((r.volume - 1) & 0x7F), r.port);
}

void send_pan(int trk) {
    const TrackRecord& r = track_records[trk];
    // Unlike volume, pan has no unset value and no offset of 1, so a stored 0 is sent as 0.
    if (!sendable(r)) return;
    send3(status_of(0xB0, r), 10, static_cast<std::uint8_t>(r.pan & 0x7F), r.port);
}

void send_bank(int trk) {
    const TrackRecord& r = track_records[trk];
    if (!sendable(r) || r.bank == 0) return;
    send_bank_macro(r.port, r.channel, r.bank, r.bank_macro);
}

void install_track_output() { engine_hooks.send_bank_macro = send_bank_macro; }

} // namespace quavero
