/*
 * Draws laid-out score pages with Qt and writes them to a PNG or a PDF. Both writers scale a
 * painter from page-image units to the target and hand pages to paint_page, which fills the white
 * ground, sets the heading texts and runs the layout's display list through the music font. The
 * PNG takes the first page alone, the PDF one sheet per page at a common scale.
 */
#include "notation/qt/score_page.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace quavero {

void paint_page(QPainter& p, const ScoreLayout& page, const MusicFont& font, const PageTexts* texts) {
    const int h = page.metrics ? page.metrics->h : 48;
    p.save();
    p.fillRect(QRectF(0, 0, PAGE_WIDTH, page_height(page.captionHeight)), Qt::white);
    p.setPen(Qt::black);
    if (texts) {
        // The texts line up with the widest laid-out system, so a narrow score has its title
        // centred over the music. With no system laid out the page width is used.
        int W = 0;
        for (const auto& s : page.systems)
            if (s.laidOut) W = std::max(W, s.treble->layoutRight);
        if (W == 0) W = PAGE_WIDTH;
        QFont system("DejaVu Sans");
        system.setPixelSize(16);
        system.setBold(true);
        const QFontMetricsF sm(system);
        const double t = sm.height(), e = sm.leading();
        if (!texts->title.empty()) {
            p.setFont(system);
            p.drawText(QRectF(W / 4.0, t, W / 2.0, t + e), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromLatin1(texts->title.c_str()));
        }
        QFont helv("DejaVu Sans");
        helv.setPixelSize(13);
        const QFontMetricsF hm(helv);
        const double ht = hm.height(), he = hm.leading(), a = hm.averageCharWidth();
        p.setFont(helv);
        if (!texts->author.empty()) {
            const QString s = QString::fromLatin1(texts->author.c_str());
            // The author ends one average character short of W, on the line just below the
            // instrument.
            p.drawText(QPointF(W - a - hm.horizontalAdvance(s), 2 * ht + he + hm.ascent()), s);
        }
        if (!texts->trackName.empty())
            p.drawText(QPointF(a, ht - hm.descent()), QString::fromLatin1(texts->trackName.c_str()));
        if (!texts->instrument.empty())
            p.drawText(QPointF(a, 2 * ht + he - hm.descent()), QString::fromLatin1(texts->instrument.c_str()));
    }
    paint_display_list(p, draw_layout(page), font, h);
    p.restore();
}

bool write_score_png(const Pages& pages, const MusicFont& font, const PageTexts& texts, const QString& path) {
    if (pages.pages.empty()) return false;
    const ScoreLayout& first = pages.pages.front();
    QImage image(2 * PAGE_WIDTH, 2 * page_height(first.captionHeight), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.scale(2, 2);
        paint_page(p, first, font, &texts);
    }
    return image.save(path, "PNG");
}

bool write_score_pdf(const Pages& pages, const MusicFont& font, const PageTexts& texts, const QString& path) {
    if (pages.pages.empty()) return false;
    QPdfWriter pdf(path);
    pdf.setCreator("Quavero");
    pdf.setTitle("Quavero");
    pdf.setResolution(600);
    if (!pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                       QPageLayout::Millimeter)))
        return false;
    QPainter p;
    if (!p.begin(&pdf)) return false;
    const QRect area = pdf.pageLayout().paintRectPixels(pdf.resolution());
    const double hImage = page_height(pages.pages.front().captionHeight);
    // The smaller ratio fits both directions. It comes from the first page's height and serves the
    // later pages too, so staves keep one size.
    const double scale = std::min(area.width() / double(PAGE_WIDTH), area.height() / hImage);
    for (std::size_t i = 0; i < pages.pages.size(); ++i) {
        // begin has already opened the first sheet, so a new one is needed only from the second
        // page on.
        if (i > 0 && !pdf.newPage()) {
            p.end();
            return false;
        }
        p.save();
        p.scale(scale, scale);
        paint_page(p, pages.pages[i], font, i == 0 ? &texts : nullptr);
        p.restore();
    }
    return p.end();
}

} // namespace quavero
