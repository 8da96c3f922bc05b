#pragma once
// Temporary directories and small file builders for the file format tests.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace quavero::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory removed at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> names() const; // the files it holds

private:
    std::filesystem::path dir_;
};

Bytes read_bytes(const std::string& path);
void write_bytes(const std::string& path, const Bytes& b);

// Standard MIDI File pieces, big-endian as the format has them.
Bytes vlq(std::uint32_t v);
Bytes smf_header(std::uint16_t format, std::uint16_t ntrks, std::uint16_t division, std::uint32_t length = 6);
// A chunk with the given body; an end of track is appended when `close` is set.
Bytes smf_chunk(const Bytes& body, bool close = true, const char* type = "MTrk");
Bytes cat(std::initializer_list<Bytes> parts);
// delta + bytes
Bytes ev(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes);
Bytes meta(std::uint32_t delta, std::uint8_t type, const Bytes& data);
Bytes tempo_event(std::uint32_t delta, std::uint32_t us);

// Keeps a small valid file as a seed of the fuzz target's corpus
// (build/fuzz-seeds/<target>/<name>).
void write_seed(const std::string& target, const std::string& name, const Bytes& b);

// The event arrays of the song compared without sysex handles, sysex data
// by value: equal songs give equal strings.
std::string song_events_text();
// Checks the invariants of every track array and returns "" or a fault.
std::string track_invariant_fault();

} // namespace quavero::test
