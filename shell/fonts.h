#pragma once
// The program's fonts by face name. The font files of the data directory's
// fonts/ are added at start-up; each face then takes the first family that
// is there:
//   "MUSIC", "Notes" -> Bravura, else Noto Music
//   "DIGITAL"        -> DSEG7 Classic, else DejaVu Sans Mono
//   "RMN"            -> DejaVu Serif
//   "Helv"           -> the system's sans serif
#include <QFont>
#include <QString>

#include <string>

namespace quavero {

// The four shared fonts (hNotesFont, hMusicFont, hMusicFontLarge, hHelvFont).
struct SharedFonts {
    QFont notes;
    QFont music;
    QFont music_large;
    QFont helv;
};
extern SharedFonts shared_fonts;

// Adds the font files under `data_dir`/fonts and creates the shared fonts
// (the "Notes" font at `notes_height` pixels, "Helv" at `font_size` points).
// A face that finds no family at all shows "Can't load font file: %s" with
// the path of its font file; the program goes on with a substitute. Returns
// the number of faces that found none.
int load_fonts(const std::string& data_dir, int notes_height, int font_size);
// Removes the font files that load_fonts added.
void remove_fonts();

// The family a face resolves to ("" when it has none).
QString face_family(const QString& face);
// A font of a face at a pixel height.
QFont face_font(const QString& face, int pixel_height);

} // namespace quavero
