// Draws every PNG of the application's resource tree.
// Flat artwork: slate-blue surfaces, an orange accent, white glyphs.
// Run with QT_QPA_PLATFORM=offscreen; the only argument is the output folder.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <functional>

namespace {

// Folder that every save writes into, set once by main from its only argument before anything is
// drawn; save joins it to each file name with a '/'.
QString g_outDir;
// Count of images that could not be written. A failed write does not stop the run: the remaining
// images are still drawn, and main turns a count above zero into exit code 1.
int g_failures = 0;

// Colours shared by every picture.
const QColor kAccent(255, 160, 32);
// The accent comes in three shades: the light one for hover ink and the tops of gradients, the
// dark one for pressed ink and the bottoms of gradients.
const QColor kAccentLight(255, 196, 96);
const QColor kAccentDark(214, 122, 10);
// The slate pair fills raised surfaces (tiles, title bands, the progress frame); the deep pair
// fills window bodies and, swapped top for bottom, a pressed tile.
const QColor kSlateTop(52, 65, 80);
const QColor kSlateBottom(32, 41, 51);
const QColor kDeepTop(30, 38, 47);
const QColor kDeepBottom(17, 22, 28);
const QColor kEdge(74, 90, 106);
const QColor kGlyph(226, 232, 238);

// Only textButton is ever given Disabled or Focused; tiles and title-bar buttons are drawn just
// for Normal, Hover and Pressed by main's loop.
enum State { Normal, Hover, Pressed, Disabled, Focused };

QImage canvas(int w, int h)
{
    // Premultiplied ARGB is the format QPainter draws into most directly; filling with transparent
    // leaves every pixel that no shape covers see-through in the PNG.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void save(const QImage &img, const QString &name)
{
    const QString path = g_outDir + QLatin1Char('/') + name;
    // Converted back to straight ARGB32 before writing, because PNG stores alpha unpremultiplied.
    // A write failure is printed and counted, not fatal.
    if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++g_failures;
    }
}

QLinearGradient vertical(qreal y0, qreal y1, const QColor &top, const QColor &bottom)
{
    // The gradient runs along y only, in the painter's coordinates, and pads with its end colours
    // beyond y0 and y1; vertical(0, 34, ...) spans a whole 34-pixel button.
    QLinearGradient g(0, y0, 0, y1);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// A horizontal line that fades out towards both ends.
void fadeLine(QPainter &p, qreal x0, qreal x1, qreal y, const QColor &c, qreal width = 1)
{
    QLinearGradient g(x0, 0, x1, 0);
    QColor clear = c;
    clear.setAlpha(0);
    g.setColorAt(0, clear);
    // With stops at 0.15 and 0.85, a line from x 0 to 800 is fully opaque from 120 to 680 and
    // fades linearly to zero alpha over the outer 120 pixels at each end.
    g.setColorAt(0.15, c);
    g.setColorAt(0.85, c);
    g.setColorAt(1, clear);
    p.setPen(QPen(QBrush(g), width));
    p.drawLine(QPointF(x0, y), QPointF(x1, y));
}

QPen roundPen(const QColor &c, qreal w)
{
    // Round caps and joins give the short strokes of the cross, the minus and the roof soft ends
    // and corners.
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QFont glyphFont(int pixelSize, int weight = QFont::Bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // A pixel size, not a point size, so the glyph's height in the image does not depend on any
    // screen's resolution.
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

void centredText(QPainter &p, const QRectF &r, const QString &text, const QFont &font, const QColor &c)
{
    p.setFont(font);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, text);
}

// ---------------------------------------------------------------- text buttons

void textButton(State s, const QString &name)
{
    QImage img = canvas(140, 34);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The rectangle starts at 0.5 and is 139 wide, so the 1-pixel edge lies on pixel centres of
    // the 140x34 canvas and stays sharp instead of spreading over two pixel rows.
    const QRectF r(0.5, 0.5, 139, 33);
    QColor top, bottom, edge;
    // Normal and Focused share one fill and differ only in the edge: accent colour and width 1.6
    // for Focused, a grey-blue 1.0 otherwise.
    switch (s) {
    case Hover: top = kAccentLight; bottom = kAccent; edge = kAccentLight; break;
    case Pressed: top = kAccentDark.darker(125); bottom = kAccentDark; edge = kAccentDark.darker(140); break;
    case Disabled: top = QColor(86, 92, 100); bottom = QColor(70, 75, 82); edge = QColor(96, 102, 110); break;
    case Focused: top = QColor(74, 90, 108); bottom = QColor(48, 60, 74); edge = kAccent; break;
    default: top = QColor(74, 90, 108); bottom = QColor(48, 60, 74); edge = QColor(102, 120, 140); break;
    }
    p.setPen(QPen(edge, s == Focused ? 1.6 : 1.0));
    p.setBrush(vertical(0, 34, top, bottom));
    p.drawRoundedRect(r, 6, 6);
    // No gloss on Pressed or Disabled, so those read flat. The gloss band is 15 pixels high from y
    // 1.5, fading from alpha 60 to 0 between y 1 and 17.
    if (s != Pressed && s != Disabled) {
        // soft gloss over the upper half
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(1, 17, QColor(255, 255, 255, 60), QColor(255, 255, 255, 0)));
        p.drawRoundedRect(QRectF(2, 1.5, 136, 15), 5, 5);
    }
    save(img, name);
}

// ----------------------------------------------------------- start page tiles

using Glyph = std::function<void(QPainter &, const QColor &)>;

void drive(QPainter &p, const QColor &c, const QRectF &r)
{
    // The body is filled in the glyph colour; a dark dot sits 9 pixels in from the right edge and
    // a slot starts 8 in from the left, 45% of the width long. For QRectF(25, 66, 60, 22): the dot
    // at (76, 77), the slot from x 33, 27 wide.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, 5, 5);
    p.setBrush(QColor(20, 26, 33));
    p.drawEllipse(QPointF(r.right() - 9, r.center().y()), 3, 3);
    p.drawRoundedRect(QRectF(r.left() + 8, r.center().y() - 1.5, r.width() * 0.45, 3), 1.5, 1.5);
}

void arrow(QPainter &p, const QColor &c, QPointF tip, bool up, qreal shaft)
{
    // Image y grows downward, so up = true (d = 1) puts the head's base and the shaft below the
    // tip and the arrow points up. The head is 34 wide and 17 deep, the shaft 12 wide and `shaft`
    // long past the head.
    const qreal d = up ? 1 : -1;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(tip.x() + 17, tip.y() + d * 17);
    path.lineTo(tip.x() + 6, tip.y() + d * 17);
    path.lineTo(tip.x() + 6, tip.y() + d * (17 + shaft));
    path.lineTo(tip.x() - 6, tip.y() + d * (17 + shaft));
    path.lineTo(tip.x() - 6, tip.y() + d * 17);
    path.lineTo(tip.x() - 17, tip.y() + d * 17);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

void backupGlyph(QPainter &p, const QColor &c)
{
    // The arrow's tip at (55, 18) with a 22 shaft: head base at y 35, shaft end at y 57, clear of
    // the drive that starts at y 66.
    drive(p, c, QRectF(25, 66, 60, 22));
    arrow(p, c, QPointF(55, 18), true, 22);
}

void restoreGlyph(QPainter &p, const QColor &c)
{
    drive(p, c, QRectF(25, 66, 60, 22));
    // counter-clockwise circular arrow over the drive: the image coming back
    const QPointF centre(55, 37);
    const qreal radius = 19;
    // Qt takes arc angles counter-clockwise from three o'clock in sixteenths of a degree, hence
    // the * 16. Starting at 100 and spanning 292 ends at 392, that is 32 degrees, leaving a
    // 68-degree gap for the head.
    const qreal startDeg = 100, spanDeg = 292;
    // A flat cap keeps the 8-wide stroke from reaching past the base of the arrowhead drawn at its
    // end.
    p.setPen(QPen(c, 8, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
              int(startDeg * 16), int(spanDeg * 16));
    const qreal a = qDegreesToRadians(startDeg + spanDeg);
    // The sine is subtracted because the angles run counter-clockwise while image y grows
    // downward, matching how drawArc places its end.
    const QPointF end(centre.x() + radius * qCos(a), centre.y() - radius * qSin(a));
    // This is the derivative of the end point with respect to the angle, the way the arc travels;
    // outward is the radial direction from the centre through the end.
    const QPointF along(-qSin(a), -qCos(a)); // direction of travel at the arc's end
    const QPointF outward(qCos(a), -qSin(a));
    QPainterPath head;
    // The head's base spans 10 pixels either side of the arc's end, wider than the stroke, and its
    // point lies 12 pixels ahead along the direction of travel.
    head.moveTo(end + outward * 10);
    head.lineTo(end + along * 12);
    head.lineTo(end - outward * 10);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

void toolsGlyph(QPainter &p, const QColor &c)
{
    // gear
    const QPointF centre(55, 53);
    QPainterPath gear;
    gear.addEllipse(centre, 23, 23);
    // Eight teeth, one every 45 degrees. Before rotation each spans y -32 to -18, so it overlaps
    // the 23-radius disc by 5 pixels and the union forms one outline.
    for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.translate(centre.x(), centre.y());
        t.rotate(i * 45);
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-6, -32, 12, 14), 2, 2);
        gear = gear.united(t.map(tooth));
    }
    QPainterPath hole;
    hole.addEllipse(centre, 10, 10);
    // The hole is cut only after every tooth is joined, so no tooth can fill it again.
    gear = gear.subtracted(hole);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(gear);
}

void tile(State s, const Glyph &glyph, const QString &name)
{
    QImage img = canvas(110, 110);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset 3.5 on the 110 canvas leaves room for the 2.5-wide edge of the hover and pressed
    // states.
    const QRectF r(3.5, 3.5, 103, 103);
    // These defaults are the Normal look; only Hover and Pressed replace them.
    QColor top = kSlateTop, bottom = kSlateBottom, edge = kEdge, ink = kAccent;
    qreal edgeWidth = 1;
    if (s == Hover) {
        top = kSlateTop.lighter(125);
        bottom = kSlateBottom.lighter(120);
        edge = kAccent;
        ink = kAccentLight;
        edgeWidth = 2.5;
    } else if (s == Pressed) {
        // Pressed swaps the deep pair, darker on top than below, so the tile looks sunken.
        top = kDeepBottom;
        bottom = kDeepTop;
        edge = kAccentDark;
        ink = kAccentDark;
        edgeWidth = 2.5;
    }
    p.setPen(QPen(edge, edgeWidth));
    p.setBrush(vertical(3, 107, top, bottom));
    p.drawRoundedRect(r, 14, 14);
    if (s != Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(5, 50, QColor(255, 255, 255, 38), QColor(255, 255, 255, 0)));
        p.drawRoundedRect(QRectF(6, 6, 98, 44), 11, 11);
    }
    // The shift comes after the background, so only the glyph moves one pixel right and down;
    // glyph coordinates assume the 110x110 canvas.
    if (s == Pressed)
        p.translate(1, 1);
    glyph(p, ink);
    save(img, name);
}

// ---------------------------------------------------------- title-bar buttons

// Background of a title-bar button for its state; the close button turns red.
void titleBack(QPainter &p, State s, const QRectF &r, bool danger)
{
    // A Normal title-bar button has no background, only its glyph on transparency.
    if (s == Normal)
        return;
    QColor c;
    if (danger)
        c = s == Hover ? QColor(222, 66, 60) : QColor(160, 40, 36);
    else
        c = s == Hover ? QColor(255, 255, 255, 52) : QColor(0, 0, 0, 110);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(r, 4, 4);
}

QColor titleInk(State s, bool danger)
{
    // On the danger button the glyph turns white over either coloured background; other buttons
    // take the accent when pressed and white on hover.
    if (danger)
        return s == Normal ? kGlyph : Qt::white;
    return s == Pressed ? kAccent : (s == Hover ? Qt::white : kGlyph);
}

void titleButton(int w, int h, State s, bool danger, const QString &name,
                 const std::function<void(QPainter &, const QColor &, const QRectF &)> &glyph)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel inset on each side; each glyph centres on r.center(). For a 30x31 canvas r is (1,
    // 1, 28, 29) and the centre (15, 16.5).
    const QRectF r(1, 1, w - 2, h - 2);
    titleBack(p, s, r, danger);
    glyph(p, titleInk(s, danger), r);
    save(img, name);
}

void closeGlyph(QPainter &p, const QColor &c, const QRectF &r)
{
    // Two diagonals 12 pixels across, centred on the button.
    const QPointF m = r.center();
    p.setPen(roundPen(c, 2.4));
    p.drawLine(m + QPointF(-6, -6), m + QPointF(6, 6));
    p.drawLine(m + QPointF(6, -6), m + QPointF(-6, 6));
}

void minimizeGlyph(QPainter &p, const QColor &c, const QRectF &r)
{
    const QPointF m = r.center();
    p.setPen(roundPen(c, 2.4));
    // The bar sits 4 pixels below centre, 14 wide.
    p.drawLine(m + QPointF(-7, 4), m + QPointF(7, 4));
}

void helpGlyph(QPainter &p, const QColor &c, const QRectF &r)
{
    centredText(p, r, QStringLiteral("?"), glyphFont(22), c);
}

void infoGlyph(QPainter &p, const QColor &c, const QRectF &r)
{
    // A ring of radius 9.5, a dot 5 pixels above centre, and a stem from 1.5 above centre reaching
    // 8 pixels down.
    const QPointF m = r.center();
    p.setPen(QPen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(m, 9.5, 9.5);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(m + QPointF(0, -5), 1.6, 1.6);
    p.drawRoundedRect(QRectF(m.x() - 1.4, m.y() - 1.5, 2.8, 8), 1, 1);
}

void homeGlyph(QPainter &p, const QColor &c, const QRectF &r)
{
    const QPointF m = r.center();
    // The roof and the walls are open paths, stroked rather than filled; only the door is a filled
    // rectangle.
    QPainterPath roof;
    roof.moveTo(m + QPointF(-9, 0));
    roof.lineTo(m + QPointF(0, -8.5));
    roof.lineTo(m + QPointF(9, 0));
    p.setPen(roundPen(c, 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(roof);
    QPainterPath body;
    body.moveTo(m + QPointF(-6, -1));
    body.lineTo(m + QPointF(-6, 8));
    body.lineTo(m + QPointF(6, 8));
    body.lineTo(m + QPointF(6, -1));
    p.drawPath(body);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(m.x() - 1.8, m.y() + 2.5, 3.6, 5.5));
}

// ------------------------------------------------------------- message icons

void roundIcon(const QColor &light, const QColor &dark, const QString &text, const QString &name)
{
    QImage img = canvas(77, 77);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre (30, 26) lies up and left of the disc's centre (38.5), with radius 50,
    // putting the light spot towards the upper left.
    QRadialGradient g(QPointF(30, 26), 50);
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(130), 1.5));
    p.setBrush(g);
    p.drawEllipse(QRectF(5, 5, 67, 67));
    // The text box is one pixel higher than the disc's box.
    centredText(p, QRectF(5, 4, 67, 67), text, glyphFont(44), Qt::white);
    save(img, name);
}

void stopIcon()
{
    QImage img = canvas(77, 77);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF oct;
    for (int i = 0; i < 8; ++i) {
        // Corners at 22.5 + 45 * i put flat sides at the top, bottom, left and right; a corner
        // radius of 34 around 38.5 leaves at least 4.5 pixels of margin in the 77 canvas.
        const qreal a = qDegreesToRadians(22.5 + 45.0 * i);
        oct << QPointF(38.5 + 34 * qCos(a), 38.5 + 34 * qSin(a));
    }
    QRadialGradient g(QPointF(30, 26), 50);
    g.setColorAt(0, QColor(240, 96, 86));
    g.setColorAt(1, QColor(176, 32, 30));
    p.setPen(QPen(QColor(130, 22, 20), 1.5));
    p.setBrush(g);
    p.drawPolygon(oct);
    p.setPen(roundPen(Qt::white, 8));
    p.drawLine(QPointF(26, 26), QPointF(51, 51));
    p.drawLine(QPointF(51, 26), QPointF(26, 51));
    save(img, QStringLiteral("MsgIcon_Stop.png"));
}

void warningTriangle(int w, int h, const QString &name)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2.5 inset keeps the 2-wide stroke and its round joins inside the canvas.
    const qreal m = 2.5;
    QPainterPath tri;
    tri.moveTo(w / 2.0, m);
    tri.lineTo(w - m, h - m);
    tri.lineTo(m, h - m);
    tri.closeSubpath();
    p.setPen(QPen(QColor(176, 112, 0), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(vertical(0, h, QColor(255, 214, 84), QColor(245, 158, 18)));
    p.drawPath(tri);
    // Bar and dot scale with the height: for 77, a bar about 6.9 wide from y 26.2 to 52.4, and a
    // dot of radius about 4.3 at y 61.6.
    const qreal bar = h * 0.09;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 16));
    p.drawRoundedRect(QRectF(w / 2.0 - bar / 2, h * 0.34, bar, h * 0.34), bar / 2, bar / 2);
    p.drawEllipse(QPointF(w / 2.0, h * 0.80), bar * 0.62, bar * 0.62);
    save(img, name);
}

// ---------------------------------------------------------------- backgrounds

// A window or dialog: rounded frame, a title band with an accent line, a darker body.
void windowFrame(QPainter &p, int w, int h, int band, qreal radius)
{
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    QPainterPath frame;
    frame.addRoundedRect(r, radius, radius);
    p.setPen(Qt::NoPen);
    // The order matters: the body fill first, the title band clipped to the rounded frame so its
    // top corners follow the radius, then the accent line, and the edge last over everything.
    p.setBrush(vertical(0, h, kDeepTop, kDeepBottom));
    p.drawPath(frame);
    // save and restore keep the clip from cutting off the accent line and the edge drawn after it.
    p.save();
    p.setClipPath(frame);
    p.setBrush(vertical(0, band, kSlateTop, kSlateBottom));
    p.drawRect(QRectF(0, 0, w, band));
    p.restore();
    fadeLine(p, 0, w, band + 0.5, kAccent, 2);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
}

void mainBackground(const QString &name, bool glow)
{
    QImage img = canvas(800, 600);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    windowFrame(p, 800, 600, 62, 12);
    if (glow) {
        // A faint accent glow, alpha 26 at (400, 180) fading to 0 at radius 360, drawn only below
        // the 62-pixel title band.
        QRadialGradient g(QPointF(400, 180), 360);
        g.setColorAt(0, QColor(255, 160, 32, 26));
        g.setColorAt(1, QColor(255, 160, 32, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(QRectF(1, 64, 798, 530));
    }
    fadeLine(p, 20, 780, 574.5, QColor(255, 255, 255, 30));
    save(img, name);
}

void pagePanel(QPainter &p, int w, int h)
{
    p.setPen(QPen(QColor(255, 255, 255, 34), 1));
    // Alpha 235 lets a little of what lies behind the panel show through.
    p.setBrush(vertical(0, h, QColor(44, 56, 69, 235), QColor(27, 35, 44, 235)));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 10, 10);
}

void mainPageBackground()
{
    QImage img = canvas(760, 485);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    pagePanel(p, 760, 485);
    // description panel, joined by the start-page arrow from above
    p.setPen(QPen(QColor(255, 160, 32, 110), 1));
    p.setBrush(QColor(19, 25, 32));
    p.drawRoundedRect(QRectF(40.5, 258.5, 679, 165), 8, 8);
    fadeLine(p, 10, 750, 437.5, QColor(255, 255, 255, 30));
    save(img, QStringLiteral("MainPage_BG.png"));
}

void stepPageBackground()
{
    QImage img = canvas(760, 485);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    pagePanel(p, 760, 485);
    // step list on the left, button bar at the bottom
    QPainterPath panel;
    panel.addRoundedRect(QRectF(1, 1, 758, 483), 9, 9);
    QPainterPath left;
    left.addRect(QRectF(0, 0, 183, 398));
    QPainterPath bar;
    bar.addRect(QRectF(0, 399, 760, 86));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    // Intersecting with the rounded panel keeps the shading inside its corners: the left column is
    // 183 wide down to y 398, the button bar starts at y 399.
    p.drawPath(panel.intersected(left));
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawPath(panel.intersected(bar));
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.drawLine(QPointF(183.5, 12), QPointF(183.5, 384));
    fadeLine(p, 10, 750, 398.5, QColor(255, 255, 255, 36));
    save(img, QStringLiteral("StepPage_BG.png"));
}

void dialogBackground(int w, int h, int band, int footer, const QString &name)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    windowFrame(p, w, h, band, 10);
    // A footer of 0 gives no footer. For Msg_BG (256 high, footer 190) the shaded foot runs from y
    // 191, 64 pixels high.
    if (footer > 0) {
        fadeLine(p, 12, w - 12, footer + 0.5, QColor(255, 255, 255, 32));
        QPainterPath all;
        all.addRoundedRect(QRectF(1, 1, w - 2, h - 2), 9, 9);
        QPainterPath foot;
        foot.addRect(QRectF(1, footer + 1, w - 2, h - footer - 2));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));
        p.drawPath(all.intersected(foot));
    }
    save(img, name);
}

// ----------------------------------------------------------- progress, edits

void progressFrame()
{
    QImage img = canvas(530, 52);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(vertical(0, 52, kSlateTop, kSlateBottom));
    p.drawRoundedRect(QRectF(0.5, 0.5, 529, 51), 12, 12);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(QColor(14, 18, 23));
    // The inner track 489 wide from x 20.5 ends at 509.5, leaving the same 20.5 margin on both
    // sides of the 530 frame.
    p.drawRoundedRect(QRectF(20.5, 16.5, 489, 19), 9, 9);
    save(img, QStringLiteral("progress_BG.png"));
}

void progressGroove()
{
    QImage img = canvas(486, 16);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 86, 102), 1));
    p.setBrush(vertical(0, 16, QColor(10, 13, 17), QColor(28, 35, 43)));
    // A radius of 7.5, half the 15-pixel height, makes both ends fully round.
    p.drawRoundedRect(QRectF(0.5, 0.5, 485, 15), 7.5, 7.5);
    save(img, QStringLiteral("progressbg.png"));
}

void field(int w, int h, const QString &name)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(88, 106, 124), 1));
    p.setBrush(vertical(0, h, QColor(12, 16, 21), QColor(26, 33, 41)));
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 4, 4);
    // A dark line fading at both ends, one pixel inside the top edge, reads as an inner shadow.
    fadeLine(p, 4, w - 4, 1.5, QColor(0, 0, 0, 120));
    save(img, name);
}

void comboArrow()
{
    QImage img = canvas(28, 31);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(88, 106, 124), 1));
    // A 1-pixel separator at the arrow piece's left edge, from y 6 to 25.
    p.drawLine(QPointF(0.5, 6), QPointF(0.5, 25));
    QPainterPath tri;
    tri.moveTo(8, 12.5);
    tri.lineTo(20, 12.5);
    tri.lineTo(14, 19.5);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(tri);
    save(img, QStringLiteral("ComboBox_R.png"));
}

// ------------------------------------------------------------ small pictures

void stepArrow()
{
    QImage img = canvas(15, 28);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    // A triangle pointing left, shaded from light at the top to dark at the bottom.
    tri.moveTo(14, 2);
    tri.lineTo(14, 26);
    tri.lineTo(2, 14);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(0, 28, kAccentLight, kAccentDark));
    p.drawPath(tri);
    save(img, QStringLiteral("arrow_Step.png"));
}

void descArrow()
{
    // The tail of the start page's description panel: same fill, edged like it.
    QImage img = canvas(28, 25);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tri;
    tri.moveTo(1, 25);
    tri.lineTo(14, 1.5);
    tri.lineTo(27, 25);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(19, 25, 32));
    p.drawPath(tri);
    // Only the two slanted sides are edged; the base stays open so the arrow merges into the panel
    // below it.
    p.setPen(QPen(QColor(255, 160, 32, 110), 1));
    p.drawLine(QPointF(1, 25), QPointF(14, 1.5));
    p.drawLine(QPointF(14, 1.5), QPointF(27, 25));
    save(img, QStringLiteral("arrow_AP_Desc.png"));
}

void divider()
{
    QImage img = canvas(649, 2);
    QPainter p(&img);
    // A dark row over a light row gives an engraved groove.
    fadeLine(p, 0, 649, 0.5, QColor(0, 0, 0, 150));
    fadeLine(p, 0, 649, 1.5, QColor(255, 255, 255, 55));
    save(img, QStringLiteral("divider.png"));
}

void logo()
{
    QImage img = canvas(262, 38);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // emblem: a platter with a sector cut out, in the accent colour
    QPainterPath disc;
    disc.addEllipse(QPointF(19, 19), 16, 16);
    QPainterPath cut;
    cut.moveTo(19, 19);
    // The wedge's arc has radius 18 around (19, 19), larger than the disc's 16, so the cut from 20
    // to 70 degrees goes right through the rim.
    cut.arcTo(QRectF(1, 1, 36, 36), 20, 50);
    cut.closeSubpath();
    QPainterPath hub;
    hub.addEllipse(QPointF(19, 19), 4.5, 4.5);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(3, 35, kAccentLight, kAccentDark));
    p.drawPath(disc.subtracted(cut).subtracted(hub));
    QFont f = glyphFont(26);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(44, 0, 120, 38), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tam"));
    // The second word is placed at the first word's advance width, so the two colours read as one
    // word.
    const qreal tw = QFontMetricsF(f).horizontalAdvance(QStringLiteral("Tam"));
    p.setPen(kAccent);
    p.drawText(QRectF(44 + tw, 0, 120, 38), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Sor"));
    save(img, QStringLiteral("logo_1.png"));
}

void radio(bool checked)
{
    QImage img = canvas(24, 24);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Checked and unchecked differ in the ring colour and in the inner dot.
    p.setPen(QPen(checked ? kAccent : QColor(120, 138, 156), 1.6));
    p.setBrush(vertical(0, 24, QColor(12, 16, 21), QColor(30, 38, 47)));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(6, 18, kAccentLight, kAccentDark));
        p.drawEllipse(QPointF(12, 12), 5, 5);
    }
    save(img, checked ? QStringLiteral("radion_norC.png") : QStringLiteral("radion_norN.png"));
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts and text drawing need the application object, so it comes before the argument check;
    // the offscreen platform lets it run with no display.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_images <output folder>\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    // Creates the folder and any missing parents; its result is not checked, and a folder that
    // cannot be made shows up as failed saves.
    QDir().mkpath(g_outDir);

    // Each state carries a suffix: upper case in the tile and help file names, lower case in the
    // other title-bar names.
    const struct { State s; const char *suffix; } threeStates[] = {
        {Normal, "N"}, {Hover, "H"}, {Pressed, "P"}};
    for (const auto &st : threeStates) {
        const QString up = QLatin1String(st.suffix);
        const QString low = up.toLower();
        tile(st.s, backupGlyph, QStringLiteral("Back_%1.png").arg(up));
        tile(st.s, restoreGlyph, QStringLiteral("Restore_%1.png").arg(up));
        tile(st.s, toolsGlyph, QStringLiteral("Create_Disc_%1.png").arg(up));
        titleButton(30, 31, st.s, true, QStringLiteral("close_%1.png").arg(low), closeGlyph);
        titleButton(32, 21, st.s, false, QStringLiteral("minimize_%1.png").arg(low), minimizeGlyph);
        titleButton(29, 35, st.s, false, QStringLiteral("help_%1.png").arg(up), helpGlyph);
        titleButton(27, 27, st.s, false, QStringLiteral("Information_%1.png").arg(low), infoGlyph);
        titleButton(27, 27, st.s, false, QStringLiteral("BigBang_%1.png").arg(low), homeGlyph);
    }
    textButton(Normal, QStringLiteral("Button_N.png"));
    textButton(Hover, QStringLiteral("Button_H.png"));
    textButton(Pressed, QStringLiteral("Button_P.png"));
    textButton(Disabled, QStringLiteral("Button_D.png"));
    textButton(Focused, QStringLiteral("Button_FN.png"));

    roundIcon(QColor(96, 170, 240), QColor(28, 96, 178), QStringLiteral("i"), QStringLiteral("MsgIcon_Info.png"));
    roundIcon(QColor(110, 200, 140), QColor(30, 128, 76), QStringLiteral("?"), QStringLiteral("MsgIcon_Question.png"));
    stopIcon();
    warningTriangle(77, 77, QStringLiteral("MsgIcon_Warning.png"));
    warningTriangle(60, 54, QStringLiteral("warning_L.png"));

    dialogBackground(401, 256, 50, 190, QStringLiteral("Msg_BG.png"));
    dialogBackground(600, 500, 55, 420, QStringLiteral("FileBrowser_BG.png"));
    mainBackground(QStringLiteral("main_bg.png"), true);
    mainBackground(QStringLiteral("Step_BG.png"), false);
    mainPageBackground();
    stepPageBackground();

    progressFrame();
    progressGroove();
    field(336, 35, QStringLiteral("Edit.png"));
    field(266, 31, QStringLiteral("combox_bg_no_arraw.png"));
    comboArrow();
    stepArrow();
    descArrow();
    divider();
    logo();
    radio(false);
    radio(true);
    // 0 only when every image was written; 1 when any write failed, 2 for a wrong argument count.
    return g_failures == 0 ? 0 : 1;
}
