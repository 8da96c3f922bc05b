#include "files/undo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <new>
#include <sys/uio.h>
#include <thread>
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

namespace {

// The snapshot is built in memory on the UI thread (the copy of a full song
// takes a few milliseconds where writing it takes tens) and one thread of its
// own writes that image to the file while the program goes on. Nothing
// changes the image until the writer is joined: before the next snapshot,
// before Undo reads the file, and when the file is closed.
struct Image {
    std::vector<std::uint8_t> head, tail;
    struct Track {
        std::vector<Event> events; // handle bytes of sysex events zeroed
        std::vector<std::uint32_t> sysex_at;
        std::vector<std::uint8_t> sysex; // length and bytes per sysex event
        std::uint32_t count = 0;         // 0: not in the snapshot
    } tracks[NUM_TRACKS];
};
Image image;

struct Writer {
    std::thread thread;
    int error = 0; // errno of the write that failed; read after the join
    void join() {
        if (thread.joinable()) thread.join();
    }
    ~Writer() { join(); }
};
Writer writer; // after the image: joined before the image goes

void copy_track(Image::Track& it, const Event* ev) {
    it.sysex_at.clear();
    Event* out = it.events.data();
    for (std::uint32_t i = 0; i < it.count; ++i) {
        out[i] = ev[i];
        if (is_sysex(ev[i])) it.sysex_at.push_back(i);
    }
    // As the song file holds them: a sysex event's handle bytes are 0, its
    // data follow the track's events.
    for (std::uint32_t i : it.sysex_at) {
        out[i].data1 = 0;
        out[i].data2 = 0;
    }
}

// The tracks' copies: with many events they share out to a few threads, each
// copying whole tracks of its own into their own buffers (pure memory work;
// the sysex data are read afterwards, here).
void copy_tracks(const std::vector<int>& list) {
    std::uint64_t events = 0;
    for (int t : list) events += image.tracks[t].count;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned workers =
        events >= 400000 && cores > 1 ? std::min<unsigned>({cores, 8u, static_cast<unsigned>(list.size())}) : 1u;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < list.size();) {
            const int t = list[i];
            copy_track(image.tracks[t], patinfo[t].begaddr);
        }
    };
    std::vector<std::thread> pool;
    try {
        for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
    } catch (...) {
        // No thread to be had: this one does the rest.
    }
    work();
    for (auto& th : pool) th.join();
}

int write_image(int f) {
    if (ftruncate(f, 0) != 0) return errno;
    std::vector<iovec> pieces;
    auto add = [&](const void* p, std::size_t n) {
        if (n) pieces.push_back(iovec{const_cast<void*>(p), n});
    };
    add(image.head.data(), image.head.size());
    for (const Image::Track& it : image.tracks) {
        if (!it.count) continue;
        add(it.events.data(), sizeof(Event) * it.count);
        add(it.sysex.data(), it.sysex.size());
    }
    add(image.tail.data(), image.tail.size());
    off_t at = 0;
    std::size_t k = 0;
    while (k < pieces.size()) {
        const int n = static_cast<int>(std::min<std::size_t>(pieces.size() - k, IOV_MAX));
        const ssize_t w = ::pwritev(f, pieces.data() + k, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 ? errno : ENOSPC;
        at += w;
        // Past what was written; a piece written in part keeps its rest.
        auto done = static_cast<std::size_t>(w);
        while (k < pieces.size() && done >= pieces[k].iov_len) done -= pieces[k++].iov_len;
        if (done) {
            pieces[k].iov_base = static_cast<std::uint8_t*>(pieces[k].iov_base) + done;
            pieces[k].iov_len -= done;
        }
    }
    return 0;
}

bool build_image(const TrackSet& tracks) {
    try {
        image.head.clear();
        ByteWriter w(image.head);
        w.put(track_records, TRACK_TABLE_BYTES);
        std::uint8_t pi[PATINFO_TABLE_BYTES];
        patinfo_bytes(pi);
        w.put(pi, sizeof pi);
        // Which tracks' events follow: the set, not the saved selection, which
        // Undo puts back as it was.
        w.u32le(static_cast<std::uint32_t>(tracks.to_ullong() & 0xFFFFFFFFu));
        w.u32le(static_cast<std::uint32_t>(tracks.to_ullong() >> 32));
        std::vector<int> list;
        for (int t = 0; t < NUM_TRACKS; ++t) {
            Image::Track& it = image.tracks[t];
            it.count = 0;
            it.sysex.clear();
            if (!tracks[static_cast<std::size_t>(t)] || patinfo[t].num_events == 0) continue;
            // Buffers keep their size from snapshot to snapshot.
            if (it.events.size() < patinfo[t].num_events) it.events.resize(patinfo[t].num_events);
            it.sysex_at.reserve(64);
            it.count = patinfo[t].num_events;
            list.push_back(t);
        }
        copy_tracks(list);
        for (int t : list) {
            Image::Track& it = image.tracks[t];
            ByteWriter sx(it.sysex);
            for (std::uint32_t i : it.sysex_at) {
                const std::vector<std::uint8_t> d = sysex_bytes(sysex_handle_of(patinfo[t].begaddr[i]));
                sx.u32le(static_cast<std::uint32_t>(d.size()));
                sx.put(d.data(), d.size());
            }
        }
        image.tail.clear();
        ByteWriter c(image.tail);
        c.u16le(static_cast<std::uint16_t>(cond_count));
        c.put(cond_table(), sizeof(CondEvent) * static_cast<std::size_t>(cond_count));
        return true;
    } catch (const std::bad_alloc&) {
        for (Image::Track& it : image.tracks) it.count = 0;
        return false;
    }
}

} // namespace

int take_undo_snapshot(const char* name, const TrackSet& tracks) {
    if (song_hooks.begin_wait) song_hooks.begin_wait();
    struct EndWait {
        ~EndWait() {
            if (song_hooks.end_wait) song_hooks.end_wait();
        }
    } end_wait;
    writer.join();
    undo_available = 0;
    const int f = open_undo_file();
    if (f < 0) return 0;
    if (!build_image(tracks)) {
        show_out_of_memory();
        return 0;
    }
    writer.error = 0;
    try {
        writer.thread = std::thread([f] { writer.error = write_image(f); });
    } catch (...) {
        writer.error = write_image(f); // no thread to be had: written here
    }
    if (!writer.thread.joinable() && writer.error != 0) {
        show_file_error(writer.error, file_path);
        return 0;
    }
    undo_available = 1;
    undo_name = name ? name : "";
    return 1;
}

int undo_last() {
    if (!undo_available) return 0;
    writer.join();
    if (writer.error != 0) {
        undo_available = 0;
        show_file_error(writer.error, undo_path());
        return 0;
    }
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

int undo_flush() {
    writer.join();
    return writer.error == 0;
}

void undo_forget() { undo_available = 0; }

std::string undo_menu_name() {
    if (!undo_available) undo_name.clear();
    return undo_name;
}

void undo_close() {
    writer.join();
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
