#include "files/undo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "conductor/conductor.h"
#include "driver/driver.h"
#include "files/file_io.h"
#include "files/track_data.h"
#include "store/reports.h"
#include "store/song_hooks.h"
#include "store/sysex.h"
#include "store/track_table.h"

namespace quavero {

int undo_available = 0;

namespace {

std::string undo_name;
std::string file_path; // the name this instance holds
int fd = -1;

std::string undo_dir() {
    for (const char* var : {"TMP", "TEMP", "TMPDIR"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return "/tmp";
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir + name;
    return dir + "/" + name;
}

// Opens a private file under `path`: never through a link, only a plain file
// of ours with one name, and locked so a second running instance cannot use it.
int claim(const std::string& path) {
    int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0 && errno == EEXIST) {
        // A file left behind: take it over only when it is ours and unlocked.
        f = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (f < 0) return -1;
        struct stat st {};
        if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
            ::close(f);
            errno = EEXIST;
            return -1;
        }
        fchmod(f, 0600);
    }
    if (f < 0) return -1;
    if (flock(f, LOCK_EX | LOCK_NB) != 0) {
        ::close(f);
        errno = EBUSY;
        return -1;
    }
    return f;
}

int open_undo_file() {
    if (fd >= 0) return fd;
    const std::string dir = undo_dir();
    std::string path = join(dir, "quavero.und");
    int f = claim(path);
    if (f < 0) {
        path = join(dir, "quavero-" + std::to_string(getpid()) + ".und");
        f = claim(path);
    }
    if (f < 0) {
        show_file_error(errno, path);
        return -1;
    }
    fd = f;
    file_path = path;
    return fd;
}

bool write_all(int f, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(f, p + done, size - done);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

bool read_all(int f, std::vector<std::uint8_t>& data) {
    struct stat st {};
    if (fstat(f, &st) != 0 || st.st_size < 0) return false;
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t r = ::pread(f, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

void patinfo_bytes(std::uint8_t* out) {
    for (int t = 0; t < NUM_TRACKS; ++t) {
        std::memset(out + t * 8, 0, 4); // the address means nothing outside memory
        std::memcpy(out + t * 8 + 4, &patinfo[t].num_events, 4);
    }
}

} // namespace

std::string undo_path() {
    if (!file_path.empty()) return file_path;
    return join(undo_dir(), "quavero.und");
}

TrackSet selected_tracks() {
    TrackSet s;
    for (int t = 0; t < NUM_TRACKS; ++t) s[static_cast<std::size_t>(t)] = track_records[t].selected != 0;
    return s;
}

int take_undo_snapshot(const char* name) { return take_undo_snapshot(name, selected_tracks()); }

int take_undo_snapshot(const char* name, const TrackSet& tracks) {
    if (song_hooks.begin_wait) song_hooks.begin_wait();
    struct EndWait {
        ~EndWait() {
            if (song_hooks.end_wait) song_hooks.end_wait();
        }
    } end_wait;
    undo_available = 0;
    const int f = open_undo_file();
    if (f < 0) return 0;
    if (ftruncate(f, 0) != 0 || lseek(f, 0, SEEK_SET) != 0) {
        show_file_error(errno, file_path);
        return 0;
    }
    // The track arrays go to the file from where they lie: copying 64 full
    // tracks into one buffer first costs more than writing them.
    std::vector<std::uint8_t> data;
    ByteWriter w(data);
    w.put(track_records, TRACK_TABLE_BYTES);
    std::uint8_t pi[PATINFO_TABLE_BYTES];
    patinfo_bytes(pi);
    w.put(pi, sizeof pi);
    // Which tracks' events follow: the set, not the saved selection, which
    // Undo puts back as it was.
    w.u32le(static_cast<std::uint32_t>(tracks.to_ullong() & 0xFFFFFFFFu));
    w.u32le(static_cast<std::uint32_t>(tracks.to_ullong() >> 32));
    if (!write_all(f, data.data(), data.size())) return 0;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        if (!tracks[static_cast<std::size_t>(t)] || patinfo[t].num_events == 0) continue;
        const Event* ev = patinfo[t].begaddr;
        const std::uint32_t n = patinfo[t].num_events;
        const off_t at = lseek(f, 0, SEEK_CUR);
        if (at < 0 || !write_all(f, ev, sizeof(Event) * n)) return 0;
        // As the song file holds them: a sysex event's handle bytes are 0,
        // its data follow the track's events.
        data.clear();
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!is_sysex(ev[i])) continue;
            const std::uint8_t zero[2] = {0, 0};
            if (::pwrite(f, zero, 2, at + static_cast<off_t>(8 * i + 5)) != 2) return 0;
            const std::vector<std::uint8_t> d = sysex_bytes(sysex_handle_of(ev[i]));
            w.u32le(static_cast<std::uint32_t>(d.size()));
            w.put(d.data(), d.size());
        }
        if (!write_all(f, data.data(), data.size())) return 0;
    }
    data.clear();
    w.u16le(static_cast<std::uint16_t>(cond_count));
    w.put(cond_table(), sizeof(CondEvent) * static_cast<std::size_t>(cond_count));
    if (!write_all(f, data.data(), data.size())) return 0;
    undo_available = 1;
    undo_name = name ? name : "";
    return 1;
}

int undo_last() {
    if (!undo_available) return 0;
    std::vector<std::uint8_t> data;
    if (fd < 0 || !read_all(fd, data)) {
        show_file_error(fd < 0 ? ENOENT : errno, undo_path());
        return 0;
    }
    const int noted = selected_track_count() <= 1 ? current_track : -1;
    ByteReader in(data.data(), data.size());
    std::vector<TrackRecord> records(NUM_TRACKS);
    std::uint8_t pi[PATINFO_TABLE_BYTES];
    if (!in.get(records.data(), TRACK_TABLE_BYTES) || !in.get(pi, sizeof pi)) return 0;
    const std::uint64_t low = in.u32le();
    const std::uint64_t set = low | (static_cast<std::uint64_t>(in.u32le()) << 32);
    if (!in.ok()) return 0;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        std::uint32_t n;
        std::memcpy(&n, pi + t * 8 + 4, 4);
        if (!((set >> t) & 1u) || n == 0) continue;
        EventArray a;
        std::uint32_t kept = 0;
        const TrackRead r = read_track_data(in, n, a, kept);
        if (r == TrackRead::OutOfMemory) show_out_of_memory();
        if (r != TrackRead::Ok) return 0;
        install_track_array(t, std::move(a), kept, true);
        track_records[t] = records[t];
    }
    const std::uint16_t count = in.u16le();
    if (!in.ok() || count == 0 || count > COND_MAX) return 0;
    std::vector<CondEvent> cond(count);
    if (!in.get(cond.data(), sizeof(CondEvent) * count)) return 0;
    cond_replace(cond.data(), count);
    undo_available = 0;
    // The song differs from its file now, whatever it was before the undo.
    mark_modified();
    if (song_hooks.place_cursors) song_hooks.place_cursors();
    if (noted >= 0) select_only(noted);
    return 1;
}

void undo_forget() { undo_available = 0; }

std::string undo_menu_name() {
    if (!undo_available) undo_name.clear();
    return undo_name;
}

void undo_close() {
    if (fd >= 0) {
        ::unlink(file_path.c_str());
        ::close(fd);
    }
    fd = -1;
    file_path.clear();
    undo_available = 0;
    undo_name.clear();
}

} // namespace quavero
