#pragma once
// Standard MIDI Files: format 0 and 1 read, format 1 written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quavero {

struct SmfImportOptions {
    bool merge = false;       // keep the song and add the file's tracks to it
    bool keep_tempo = true;   // tempo events become tempo points
    bool keep_meter = true;   // time signatures become meters
};

struct SmfExportOptions {
    bool selected_only = false; // else every track that holds events
    bool save_tempo = true;
    bool save_meter = true;
};

constexpr std::size_t SMF_FILE_LIMIT = std::size_t(256) << 20;

// 1 when the file was read into the song (from the first selected track on,
// track 1 when none is); 0 on failure with the message shown. Tracks already
// imported stay.
int read_smf(const std::string& path, const SmfImportOptions& options);
int read_smf_bytes(const std::uint8_t* data, std::size_t size, const SmfImportOptions& options);

// The file as write_smf writes it.
std::vector<std::uint8_t> smf_bytes(const SmfExportOptions& options);
// 0 on success, -1 on failure (nothing shown; the previous file is intact).
int write_smf(const std::string& path, const SmfExportOptions& options);
// Save As for a MIDI name: writes the file; on failure shows the file error
// box (the file could not be made) or a message naming the file and the
// reason (a write failed) and sets song_modified, on success clears it.
// 1 on success.
int save_smf(const std::string& path, const SmfExportOptions& options);

// A name that File Open reads as a MIDI file: .mid, .midi, .kar or .rmi in
// any case; for saving only .mid and .midi.
bool is_midi_name_for_open(const std::string& name);
bool is_midi_name_for_save(const std::string& name);
// Bytes that begin a MIDI file: "MThd" or a "RIFF" wrapper.
bool looks_like_midi(const std::uint8_t* data, std::size_t size);

} // namespace quavero
