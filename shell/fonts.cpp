/*
 * Loads the font files of the data directory, settles which installed family stands for each face
 * name, and builds the shared fonts from the result. load_fonts fills a face-to-family map that
 * face_family and face_font read, so a lookup before it, or after remove_fonts, finds no family
 * and face_font keeps Qt's default one. The ids of the added files are kept so that remove_fonts
 * can take them out again.
 */
#include "shell/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QStringList>

#include <map>
#include <vector>

#include "resources/strings.h"
#include "store/reports.h"

namespace quavero {

SharedFonts shared_fonts;

namespace {

struct Face {
    const char* name;
    std::vector<const char*> families; // in order of preference
    const char* file;                  // the file that should provide the first one
};

const std::vector<Face>& faces() {
    static const std::vector<Face> f = {
        {"MUSIC", {"Bravura", "Noto Music"}, "bravura.otf"},
        {"Notes", {"Bravura", "Noto Music"}, "bravura.otf"},
        {"DIGITAL", {"DSEG7 Classic", "DejaVu Sans Mono"}, "DSEG7Classic-Regular.ttf"},
        {"RMN", {"DejaVu Serif"}, "DejaVuSerif.ttf"},
        {"Helv", {}, "DejaVuSans.ttf"},
    };
    return f;
}

std::vector<int> added_ids;
std::map<QString, QString> resolved; // face -> family

// The general font's family can be an alias the database does not list; the sans serif style hint
// then picks a real default.
QString system_sans() {
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (QFontDatabase::hasFamily(general.family())) return general.family();
    QFont probe;
    probe.setStyleHint(QFont::SansSerif);
    return probe.defaultFamily();
}

} // namespace

int load_fonts(const std::string& data_dir, int notes_height, int font_size) {
    // A second load starts clean, so no file stays registered twice.
    remove_fonts();
    const QString dir = QString::fromStdString(data_dir) + "/fonts";
    const QDir fonts(dir);
    for (const QString& name : fonts.entryList({"*.otf", "*.ttf", "*.OTF", "*.TTF"}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(fonts.filePath(name));
        if (id >= 0) added_ids.push_back(id);
    }
    // Read after the files are added, so the list holds their families as well as the system's
    // own.
    const QStringList families = QFontDatabase::families();
    int missing = 0;
    // MUSIC and Notes share bravura.otf: with neither family there, missing grows by 2 but one
    // message appears.
    std::map<std::string, bool> reported; // the same file is reported once
    for (const Face& f : faces()) {
        QString family;
        if (f.families.empty()) {
            family = system_sans();
        } else {
            for (const char* candidate : f.families)
                if (families.contains(QString::fromLatin1(candidate), Qt::CaseInsensitive)) {
                    family = QString::fromLatin1(candidate);
                    break;
                }
        }
        resolved[QString::fromLatin1(f.name)] = family;
        if (family.isEmpty()) {
            ++missing;
            const std::string path = dir.toStdString() + "/" + f.file;
            if (!reported[path]) {
                reported[path] = true;
                show_message_text(S_CANT_LOAD_FONT, format_text(load_string(S_CANT_LOAD_FONT), path.c_str()));
            }
        }
    }
    // From here on the map must be complete, since face_font looks its family up there.
    shared_fonts.notes = face_font("Notes", notes_height);
    shared_fonts.notes.setFixedPitch(true);
    shared_fonts.music = face_font("MUSIC", 36);
    shared_fonts.music_large = face_font("MUSIC", 48);
    shared_fonts.helv = QFont(face_family("Helv"));
    shared_fonts.helv.setPointSize(font_size > 0 ? font_size : 8);
    shared_fonts.helv.setStyleHint(QFont::SansSerif);
    return missing;
}

void remove_fonts() {
    for (int id : added_ids) QFontDatabase::removeApplicationFont(id);
    added_ids.clear();
    resolved.clear();
}

QString face_family(const QString& face) {
    auto it = resolved.find(face);
    return it == resolved.end() ? QString() : it->second;
}

QFont face_font(const QString& face, int pixel_height) {
    QFont font;
    const QString family = face_family(face);
    if (!family.isEmpty()) font.setFamily(family);
    // Qt refuses pixel sizes of zero or less, so such a height becomes 12.
    font.setPixelSize(pixel_height > 0 ? pixel_height : 12);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace quavero
