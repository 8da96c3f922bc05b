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

class Writer {
public:
    explicit Writer(int f) : f_(f) {}
    void put(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
        if (buf_.size() >= (1u << 20)) flush();
    }
    void put32(std::uint32_t v) { put(&v, 4); }
    bool flush() {
        std::size_t done = 0;
        while (ok_ && done < buf_.size()) {
            ssize_t w = ::write(f_, buf_.data() + done, buf_.size() - done);
            if (w <= 0) ok_ = false;
            else done += static_cast<std::size_t>(w);
        }
        buf_.clear();
        return ok_;
    }

private:
    int f_;
    bool ok_ = true;
    std::vector<std::uint8_t> buf_;
};

class Reader {
public:
    explicit Reader(int f) : f_(f) {}
    bool get(void* p, std::size_t n) {
        auto* b = static_cast<std::uint8_t*>(p);
        std::size_t done = 0;
        while (done < n) {
            ssize_t r = ::read(f_, b + done, n - done);
            if (r <= 0) return false;
            done += static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    int f_;
};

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

int take_undo_snapshot(const char* name) {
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
    Writer w(f);
    w.put(track_records, TRACK_TABLE_BYTES);
    std::uint8_t pi[PATINFO_TABLE_BYTES];
    patinfo_bytes(pi);
    w.put(pi, sizeof pi);
    for (int t = 0; t < NUM_TRACKS; ++t) {
        if (!track_records[t].selected || patinfo[t].num_events == 0) continue;
        w.put(patinfo[t].begaddr, sizeof(Event) * patinfo[t].num_events);
        for (std::uint32_t i = 0; i < patinfo[t].num_events; ++i) {
            const Event& e = patinfo[t].begaddr[i];
            if (!is_sysex(e)) continue;
            std::vector<std::uint8_t> data = sysex_bytes(sysex_handle_of(e));
            w.put32(static_cast<std::uint32_t>(data.size()));
            w.put(data.data(), data.size());
        }
    }
    const auto count = static_cast<std::uint16_t>(cond_count);
    w.put(&count, 2);
    w.put(cond_table(), sizeof(CondEvent) * count);
    if (!w.flush()) return 0;
    undo_available = 1;
    undo_name = name ? name : "";
    return 1;
}

int undo_last() {
    if (!undo_available) return 0;
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        show_file_error(fd < 0 ? ENOENT : errno, undo_path());
        return 0;
    }
    const int noted = selected_track_count() <= 1 ? current_track : -1;
    Reader r(fd);
    std::vector<TrackRecord> records(NUM_TRACKS);
    std::uint8_t pi[PATINFO_TABLE_BYTES];
    if (!r.get(records.data(), TRACK_TABLE_BYTES) || !r.get(pi, sizeof pi)) return 0;
    for (int t = 0; t < NUM_TRACKS; ++t) {
        std::uint32_t n;
        std::memcpy(&n, pi + t * 8 + 4, 4);
        if (!records[t].selected || n == 0) continue;
        if (n > MAX_EVENTS) return 0; // not a file this program wrote
        EventArray a = alloc_events(n);
        if (!a) {
            show_out_of_memory();
            return 0;
        }
        if (!r.get(a.data.get(), sizeof(Event) * n)) return 0;
        bool ok = true;
        for (std::uint32_t i = 0; i < n && ok; ++i) {
            Event& e = a.data[i];
            if (!is_sysex(e)) continue;
            std::uint32_t len = 0;
            ok = r.get(&len, 4) && len <= 0x7FFFFFFF;
            std::vector<std::uint8_t> data(ok ? len : 0);
            ok = ok && r.get(data.data(), len);
            bool mem_ok = true;
            set_sysex_handle(e, ok ? sysex_from_bytes(data.data(), len, mem_ok) : 0);
            if (ok && !mem_ok) {
                show_out_of_memory();
                ok = false;
            }
        }
        if (!ok) {
            for (std::uint32_t i = 0; i < n; ++i)
                if (is_sysex(a.data[i])) free_sysex(sysex_handle_of(a.data[i]));
            return 0;
        }
        install_track_array(t, std::move(a), n, true);
        track_records[t] = records[t];
    }
    std::uint16_t count = 0;
    if (!r.get(&count, 2) || count == 0 || count > COND_MAX) return 0;
    std::vector<CondEvent> cond(count);
    if (!r.get(cond.data(), sizeof(CondEvent) * count)) return 0;
    cond_replace(cond.data(), count);
    undo_available = 0;
    // The song differs from its file now, whatever it was before the undo.
    mark_modified();
    if (song_hooks.place_cursors) song_hooks.place_cursors();
    if (noted >= 0) select_only(noted);
    if (song_hooks.notify_all) song_hooks.notify_all(0);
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
