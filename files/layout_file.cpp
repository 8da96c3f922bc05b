#include "files/layout_file.h"

#include "files/file_io.h"

namespace quavero {
namespace {

void put_place(ByteWriter& w, const WindowPlace& p) {
    w.u16le(p.state);
    if (p.state != WS_NORMAL) return;
    for (std::int16_t v : {p.rect.left, p.rect.top, p.rect.right, p.rect.bottom}) w.u16le(static_cast<std::uint16_t>(v));
}

bool get_place(ByteReader& r, WindowPlace& p, const char* what, std::string& why) {
    p.state = r.u16le();
    if (!r.ok()) {
        why = std::string("the file ends before the state of ") + what;
        return false;
    }
    if (p.state > WS_MAXIMIZED) {
        why = std::string("state ") + std::to_string(p.state) + " of " + what;
        return false;
    }
    if (p.state != WS_NORMAL) {
        p.rect = {};
        return true;
    }
    std::int16_t v[4];
    for (auto& x : v) x = static_cast<std::int16_t>(r.u16le());
    if (!r.ok()) {
        why = std::string("the file ends inside the rectangle of ") + what;
        return false;
    }
    p.rect = {v[0], v[1], v[2], v[3]};
    if (p.rect.right <= p.rect.left || p.rect.bottom <= p.rect.top) {
        why = std::string("an empty or inverted rectangle for ") + what;
        return false;
    }
    return true;
}

} // namespace

std::vector<std::uint8_t> encode_layout(const Layout& layout) {
    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    put_place(w, layout.frame);
    for (const WindowPlace& p : layout.fixed) put_place(w, p);
    w.u16le(static_cast<std::uint16_t>(layout.views.size()));
    for (const ViewPlace& v : layout.views) {
        w.u16le(v.kind);
        put_place(w, v.place);
    }
    return out;
}

bool decode_layout(const std::uint8_t* data, std::size_t size, Layout& out, std::string& why) {
    ByteReader r(data, size);
    Layout l;
    if (!get_place(r, l.frame, "the frame", why)) return false;
    static const char* const fixed_names[3] = {"the Track Sheet", "the Song Editor", "the Tempo Map"};
    for (int i = 0; i < 3; ++i)
        if (!get_place(r, l.fixed[i], fixed_names[i], why)) return false;
    const std::uint16_t n = r.u16le();
    if (!r.ok()) {
        why = "the file ends before the number of views";
        return false;
    }
    if (n > LAYOUT_MAX_VIEWS) {
        why = std::to_string(n) + " views (at most " + std::to_string(LAYOUT_MAX_VIEWS) + ")";
        return false;
    }
    l.views.resize(n);
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::string what = "view " + std::to_string(i + 1);
        l.views[i].kind = r.u16le();
        if (!r.ok()) {
            why = "the file ends before the kind of " + what;
            return false;
        }
        if (!get_place(r, l.views[i].place, what.c_str(), why)) return false;
    }
    if (r.remaining() != 0) {
        why = std::to_string(r.remaining()) + " bytes after the last view";
        return false;
    }
    out = std::move(l);
    return true;
}

} // namespace quavero
