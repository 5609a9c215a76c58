// Draws Tessaloom's skin: every image of skin/ and the description skin.xml that names the
// sub-images in them. Run through tools/paint-skin; its output is committed beside it, so a
// change of look is a change of this file followed by one run.
//
// Layout, in image pixels of the 800 x 580 window backgrounds (also the windows' client
// coordinates, since the skinned windows are frameless):
//   body (6,4)-(794,572), title bar y 4..48, caption buttons at (708,10) and (746,10);
//   main window: tool band y 48..108 (File and Help in x 16..112, the step bar's four
//   buttons at x 270, 402, 534, 666, y 58), content y 108..572 with the cards listed in
//   page_cards below. tools/README.md lists the same for the dialog templates.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
// One palette for every image.
const QColor ink(0x17, 0x24, 0x3a);          // the tool band
const QColor ink_light(0x22, 0x34, 0x52);
// Also the outer colour of the welcome page's glow, so that the glow melts into the page without a
// visible edge.
const QColor canvas(0xee, 0xf2, 0xf7);       // behind the cards
const QColor card_edge(0xda, 0xe1, 0xea);
const QColor hairline(0xe3, 0xe8, 0xef);
const QColor window_edge(0xa9, 0xb4, 0xc3);
// Opaque here; the alpha is set at the point of use through with_alpha(), for shadows from 28
// under a card to 100 around the window.
const QColor shadow_colour(0x1a, 0x24, 0x35);
const QColor glyph_dark(0x3a, 0x46, 0x56);
const QColor accent(0x1f, 0x6f, 0xe0);
const QColor accent_light(0x3d, 0x8b, 0xff);
const QColor danger(0xe5, 0x48, 0x4d);
const QColor disabled_glyph(0x9a, 0xa5, 0xb4);

// One corner radius for windows, cards and buttons; only the round family is a pill.
const qreal corner = 6;

// Leaves 6 pixels at the sides, 4 above and 8 below in the 800 x 580 image, where the window's
// shadow falls.
const QRectF body(6, 4, 788, 568);
const qreal title_bottom = 48, band_bottom = 108;
// The buttons repeat every 132 pixels, 104 of button and 28 of gap, and the last ends at 770,
// inside the body's 794. The order follows EPage from add_photos on, because background() indexes
// this array with page - add_photos.
const int step_x[4] = {270, 402, 534, 666};
const int step_y = 58, step_width = 104, step_height = 40;

// A new QImage holds uninitialised pixels, so the fill is what makes the image transparent. The
// premultiplied format matters to blur(), which averages the raw channels.
QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QPainterPath rounded(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Half the height as radius turns the short sides into half circles, e.g. radius 2 for the 196 x 4
// slider groove.
QPainterPath pill(const QRectF& r) { return rounded(r, r.height() / 2); }

QColor with_alpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// Three box blurs in each direction come close to a gaussian of that radius.
void blur(QImage& image, int radius)
{
    if (radius < 1)
        return;
    const int w = image.width(), h = image.height();
    std::vector<QRgb> line;
    auto pass = [&](bool horizontal) {
        const int count = horizontal ? h : w, length = horizontal ? w : h;
        line.resize(length);
        for (int i = 0; i < count; ++i)
        {
            // Position j along the current line: row i, column j when horizontal; row j, column i
            // when vertical.
            auto at = [&](int j) -> QRgb& {
                return reinterpret_cast<QRgb*>(image.scanLine(horizontal ? i : j))[horizontal ? j : i];
            };
            // The averages below are written back in place, so they must read from this copy;
            // otherwise a window would mix in pixels already blurred.
            for (int j = 0; j < length; ++j)
                line[j] = at(j);
            for (int j = 0; j < length; ++j)
            {
                // Pixels beyond the border count as transparent, since n stays 2 * radius + 1
                // there. With radius 1, a lone alpha of 90 becomes 30 in its own pixel and in both
                // neighbours. The divisions round down, so the faintest traces vanish. Dividing
                // premultiplied colour and alpha by the same n keeps a colour channel from
                // exceeding its alpha.
                int a = 0, r = 0, g = 0, b = 0, n = 2 * radius + 1;
                for (int k = j - radius; k <= j + radius; ++k)
                {
                    if (k < 0 || k >= length)
                        continue;
                    a += qAlpha(line[k]), r += qRed(line[k]), g += qGreen(line[k]), b += qBlue(line[k]);
                }
                at(j) = qRgba(r / n, g / n, b / n, a / n);
            }
        }
    };
    // A round spreads the shape by up to radius pixels on all sides, so three rounds reach 3 *
    // radius: 9 pixels for the window's radius of 3.
    for (int i = 0; i < 3; ++i)
    {
        pass(true);
        pass(false);
    }
}

// A soft shadow of a shape, drawn under whatever the painter draws next.
void drop_shadow(QPainter& p, const QPainterPath& shape, QPointF offset, int radius, QColor colour)
{
    // The layer is as large as the whole device and is drawn at its origin, so shape must be given
    // in device pixels and the painter must carry no transformation. A clip on the painter does
    // apply, and keeps card shadows inside the window.
    QImage layer = blank(p.device()->width(), p.device()->height());
    {
        // The inner scope ends this painter before blur() writes to the layer's pixels directly.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.fillPath(shape.translated(offset), colour);
    }
    blur(layer, radius);
    p.drawImage(0, 0, layer);
}

// Glyphs, drawn in a square box; the stroke width follows the box.
QPen glyph_pen(QColor colour, qreal width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Coordinates are in units of 1/24 of the box width, so the box must be square; an 18-pixel box
// makes u 0.75 and the frame's stroke 1.35 pixels. The painter is left without a pen and with a
// solid brush, so further drawing has to set both, as glyph_photo_stack() does.
void glyph_photo(QPainter& p, QRectF box, QColor colour)
{
    const qreal u = box.width() / 24;
    p.setPen(glyph_pen(colour, 1.8 * u));
    p.setBrush(Qt::NoBrush);
    const QRectF frame(box.x() + 3 * u, box.y() + 5 * u, 18 * u, 14 * u);
    p.drawRoundedRect(frame, 2.5 * u, 2.5 * u);
    QPainterPath hills;
    hills.moveTo(frame.left() + 1 * u, frame.bottom() - 2 * u);
    hills.lineTo(box.x() + 9 * u, box.y() + 11 * u);
    hills.lineTo(box.x() + 13 * u, box.y() + 15 * u);
    hills.lineTo(box.x() + 15.5 * u, box.y() + 12.5 * u);
    hills.lineTo(frame.right() - 1 * u, frame.bottom() - 2.5 * u);
    p.drawPath(hills);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QPointF(box.x() + 16 * u, box.y() + 9 * u), 1.8 * u, 1.8 * u);
}

void glyph_filters(QPainter& p, QRectF box, QColor colour)
{
    const qreal u = box.width() / 24, r = 5.2 * u;
    p.setPen(glyph_pen(colour, 1.7 * u));
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    for (int i = 0; i < 3; ++i)
    {
        // Centres lie at -90, 30 and 150 degrees, 3.6 units from the middle. With a radius of 5.2
        // units the circles overlap, and the 0.6 unit shift down balances a figure whose single
        // circle is on top.
        const qreal angle = -M_PI / 2 + i * 2 * M_PI / 3;
        p.drawEllipse(QPointF(c.x() + 3.6 * u * std::cos(angle), c.y() + 0.6 * u + 3.6 * u * std::sin(angle)), r, r);
    }
}

void glyph_gear(QPainter& p, QRectF box, QColor colour)
{
    const qreal u = box.width() / 24;
    const QPointF c = box.center();
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth * 4; ++i)
    {
        // Each tooth: rise, top, fall, root.
        const qreal angle = (i - 0.5) * 2 * M_PI / (teeth * 4);
        // The 32 corners are 11.25 degrees apart. In a group of four, corners 1 and 2 lie on the
        // outer radius of 9.5 units and corners 3 and 0 on the inner one of 7.2, which gives eight
        // teeth with sloping sides.
        const qreal radius = (i % 4 == 1 || i % 4 == 2) ? 9.5 * u : 7.2 * u;
        const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0)
            gear.moveTo(point);
        else
            gear.lineTo(point);
    }
    gear.closeSubpath();
    gear.addEllipse(c, 3.2 * u, 3.2 * u);
    // The circle lies inside the outline, so odd-even filling leaves it open as the gear's hole.
    gear.setFillRule(Qt::OddEvenFill);
    p.setPen(glyph_pen(colour, 0.6 * u));
    p.setBrush(colour);
    p.drawPath(gear);
}

void glyph_play(QPainter& p, QRectF box, QColor colour)
{
    const qreal u = box.width() / 24;
    QPainterPath triangle;
    // The corners average to (12, 12), so the triangle looks centred although its bounding box
    // sits right of the middle. The 2-unit round stroke in the same colour rounds the corners and
    // adds 1 unit all round.
    triangle.moveTo(box.x() + 8.5 * u, box.y() + 5.5 * u);
    triangle.lineTo(box.x() + 19 * u, box.y() + 12 * u);
    triangle.lineTo(box.x() + 8.5 * u, box.y() + 18.5 * u);
    triangle.closeSubpath();
    p.setPen(glyph_pen(colour, 2 * u));
    p.setBrush(colour);
    p.drawPath(triangle);
}

enum EDirection
{
    // Unscoped, so these names are visible throughout the namespace; glyph_photo_stack() hides
    // left and right with locals of its own, while background() passes right to glyph_chevron().
    up,
    down,
    left,
    right
};

void glyph_chevron(QPainter& p, QRectF box, QColor colour, EDirection direction, qreal weight = 2.2)
{
    const qreal u = box.width() / 24;
    // Drawn pointing up, then turned.
    p.save();
    // With the origin at the box's centre, the turn keeps the chevron centred. Angles run
    // clockwise on screen because y points down, so 90 degrees moves the tip from the top to the
    // right.
    p.translate(box.center());
    p.rotate(direction == up ? 0 : direction == right ? 90 : direction == down ? 180 : 270);
    p.setPen(glyph_pen(colour, weight * u));
    p.setBrush(Qt::NoBrush);
    QPainterPath chevron;
    chevron.moveTo(-5.5 * u, 3 * u);
    chevron.lineTo(0, -2.5 * u);
    chevron.lineTo(5.5 * u, 3 * u);
    p.drawPath(chevron);
    p.restore();
}

void glyph_plus(QPainter& p, QRectF box, QColor colour, qreal weight = 2.2)
{
    const qreal u = box.width() / 24;
    const QPointF c = box.center();
    p.setPen(glyph_pen(colour, weight * u));
    p.drawLine(QPointF(c.x() - 6 * u, c.y()), QPointF(c.x() + 6 * u, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 6 * u), QPointF(c.x(), c.y() + 6 * u));
}

void glyph_minimize(QPainter& p, QRectF box, QColor colour)
{
    // Sizes here are in pixels, not in units of the box: the bar stays 10 pixels long and only the
    // box's centre counts. On the 28-pixel high caption button the centre is 14, and the added 0.5
    // puts the bar on the middle of a pixel row.
    const QPointF c = box.center();
    p.setPen(glyph_pen(colour, 1.5));
    p.drawLine(QPointF(c.x() - 5, c.y() + 0.5), QPointF(c.x() + 5, c.y() + 0.5));
}

void glyph_close(QPainter& p, QRectF box, QColor colour)
{
    const QPointF c = box.center();
    p.setPen(glyph_pen(colour, 1.5));
    p.drawLine(QPointF(c.x() - 4.5, c.y() - 4.5), QPointF(c.x() + 4.5, c.y() + 4.5));
    p.drawLine(QPointF(c.x() - 4.5, c.y() + 4.5), QPointF(c.x() + 4.5, c.y() - 4.5));
}

void glyph_photo_stack(QPainter& p, QRectF box, QColor colour)
{
    // A photo with the edges of a second one showing behind it, up and to the right.
    const qreal u = box.width() / 24;
    const QRectF front_box(box.x() - 1 * u, box.y() + 2 * u, 22 * u, 22 * u);
    glyph_photo(p, front_box, colour);
    const qreal left = box.x() + 6 * u, top = box.y() + 3.5 * u, right = box.x() + 22.5 * u, bottom = box.y() + 15 * u;
    // An open outline that starts at 5 units down, above the front frame's top at about 6.6, and
    // ends at 21 units across, right of the frame's edge at about 18.3. No part of it crosses the
    // front photo, so nothing needs to be erased.
    QPainterPath back;
    back.moveTo(left, top + 1.5 * u);
    back.lineTo(left, top + 2 * u * 0.25);
    back.quadTo(left, top, left + 2 * u, top);
    back.lineTo(right - 2 * u, top);
    back.quadTo(right, top, right, top + 2 * u);
    back.lineTo(right, bottom - 2 * u);
    back.quadTo(right, bottom, right - 1.5 * u, bottom);
    p.setPen(glyph_pen(colour, 1.6 * u));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
}

void glyph_folder(QPainter& p, QRectF box, QColor colour)
{
    const qreal u = box.width() / 24;
    p.setPen(glyph_pen(colour, 1.7 * u));
    p.setBrush(Qt::NoBrush);
    QPainterPath back;
    back.moveTo(box.x() + 3 * u, box.y() + 18 * u);
    back.lineTo(box.x() + 3 * u, box.y() + 6 * u);
    back.lineTo(box.x() + 9 * u, box.y() + 6 * u);
    back.lineTo(box.x() + 11 * u, box.y() + 8 * u);
    back.lineTo(box.x() + 19 * u, box.y() + 8 * u);
    back.lineTo(box.x() + 19 * u, box.y() + 10.5 * u);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(box.x() + 3 * u, box.y() + 18.5 * u);
    front.lineTo(box.x() + 6.5 * u, box.y() + 10.5 * u);
    front.lineTo(box.x() + 22 * u, box.y() + 10.5 * u);
    front.lineTo(box.x() + 18.5 * u, box.y() + 18.5 * u);
    front.closeSubpath();
    p.setBrush(with_alpha(colour, 60));
    p.drawPath(front);
}

// A button face: a vertical gradient with a darker edge and a light inner top line.
struct SLook
{
    QColor top, bottom, edge;
    int highlight;  // alpha of the inner top line
    bool raised;    // a small shadow under the face; a pressed face sits flat
};

// A pill for the round family, the common corner for every other face.
QPainterPath face_path(const QRectF& r, bool round) { return round ? pill(r) : rounded(r, corner); }

// Faces are inset half a pixel so that their 1-pixel edge lands on whole pixels, and leave
// two pixels below for the shadow.
QRectF face_rect(const QImage& image) { return QRectF(1.5, 1.5, image.width() - 3, image.height() - 4); }

void paint_face(QImage& image, bool round, const SLook& look)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For a 32 x 32 arrow button the face runs from 1.5 to 30.5 across and from 1.5 to 29.5 down.
    // Its centre is (16, 15.5), and the glyphs are centred there rather than on the image.
    const QRectF r = face_rect(image);
    const QPainterPath face = face_path(r, round);
    if (look.raised)
        drop_shadow(p, face, QPointF(0, 1), 1, with_alpha(shadow_colour, 70));
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, look.top);
    fill.setColorAt(1, look.bottom);
    p.fillPath(face, fill);
    p.save();
    // The clip keeps the highlight and the shade inside the rounded outline; the edge is stroked
    // after restore() so that its outer half is not cut off.
    p.setClipPath(face);
    // Three cases: a highlight draws the bright line, no highlight on a flat face draws the
    // pressed shade, and disabled_look, raised without a highlight, gets neither.
    if (look.highlight)
    {
        p.setClipRect(QRectF(r.x(), r.y(), r.width(), r.height() / 2), Qt::IntersectClip);
        p.setPen(QPen(with_alpha(Qt::white, look.highlight), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(face_path(r.adjusted(1, 1, -1, -1), round));
    }
    else if (!look.raised)
    {
        // Pressed: a little shade along the top edge.
        QLinearGradient shade(r.topLeft(), QPointF(r.x(), r.y() + 5));
        shade.setColorAt(0, with_alpha(shadow_colour, 60));
        shade.setColorAt(1, with_alpha(shadow_colour, 0));
        p.fillRect(r, shade);
    }
    p.restore();
    p.setPen(QPen(look.edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(face);
}

// The button families' looks: primary (accent), secondary (slate) and the disabled face.
const SLook primary_normal{QColor(0x3a, 0x8a, 0xf5), QColor(0x1f, 0x6f, 0xe0), QColor(0x1a, 0x5c, 0xc2), 70, true};
const SLook primary_hot{QColor(0x5c, 0xa3, 0xff), QColor(0x34, 0x84, 0xf2), QColor(0x26, 0x6c, 0xd6), 90, true};
const SLook primary_pressed{QColor(0x18, 0x5a, 0xc4), QColor(0x1b, 0x60, 0xcc), QColor(0x14, 0x4a, 0xa0), 0, false};
const SLook secondary_normal{QColor(0x4a, 0x5d, 0x7c), QColor(0x36, 0x48, 0x63), QColor(0x26, 0x34, 0x4a), 45, true};
const SLook secondary_hot{QColor(0x5c, 0x71, 0x93), QColor(0x45, 0x59, 0x78), QColor(0x2e, 0x3e, 0x57), 60, true};
const SLook secondary_pressed{QColor(0x1a, 0x5e, 0xc8), QColor(0x1f, 0x6b, 0xd9), QColor(0x15, 0x4c, 0xa4), 0, false};
const SLook disabled_look{QColor(0xe6, 0xea, 0xf0), QColor(0xdb, 0xe0, 0xe7), QColor(0xc6, 0xce, 0xd8), 0, true};

// One image of a family: its reference name and its picture.
struct SFrame
{
    std::string name;
    QImage image;
};

// One image file and the references into it; a sheet of several frames lays them side by
// side with a transparent gap, so that a stretched frame never takes a neighbour's pixels.
struct SResource
{
    std::string name;
    std::vector<SFrame> frames;
    bool whole = false;  // a single image referred to as a whole, without a rectangle
};

// The gap lies outside the written rectangles: frames 32 wide start at 0, 36, 72.
const int frame_gap = 4;

// Calls paint once per state on a fresh transparent image and names the result stem_state, such as
// plus_button_hot. The states keep their order, which becomes their order in the sheet. Callers
// that merge several stems into one sheet pass an empty resource name, because they take over just
// the frames.
SResource family(const std::string& resource, const std::string& stem, int width, int height,
                 const std::vector<std::pair<std::string, std::function<void(QImage&)>>>& states)
{
    SResource r{resource, {}};
    for (const auto& [state, paint] : states)
    {
        QImage image = blank(width, height);
        paint(image);
        r.frames.push_back({stem + "_" + state, image});
    }
    return r;
}

// A face and a glyph in one go.
std::function<void(QImage&)> face_with(bool round, SLook look, std::function<void(QPainter&, QRectF)> glyph = nullptr)
{
    // Captures by value, because the returned function runs later in family(), after these
    // parameters are gone.
    return [=](QImage& image) {
        paint_face(image, round, look);
        // An empty glyph, the default, leaves a plain face, as for text_buttons(), whose captions
        // are not painted here.
        if (glyph)
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            glyph(p, face_rect(image));
        }
    };
}

QRectF centred_box(QRectF r, qreal size)
{
    return QRectF(r.center().x() - size / 2, r.center().y() - size / 2, size, size);
}

SResource text_buttons(const std::string& stem, int width, int height, bool round_shape, bool secondary)
{
    return family(stem, stem, width, height,
                  {{"normal", face_with(round_shape, secondary ? secondary_normal : primary_normal)},
                   {"hot", face_with(round_shape, secondary ? secondary_hot : primary_hot)},
                   {"pressed", face_with(round_shape, secondary ? secondary_pressed : primary_pressed)}});
}

SResource arrow_buttons()
{
    SResource sheet{"arrow_buttons", {}};
    const int size = 32;
    const struct
    {
        const char* stem;
        EDirection direction;
        bool has_disabled;
    } arrows[] = {{"up_array_button", up, false},
                  {"down_array_button", down, false},
                  {"left_array_button", left, true},
                  {"right_array_button", right, true}};
    for (const auto& a : arrows)
    {
        // Two steps: fixing a colour yields the painter that face_with() expects. The direction is
        // copied into d, so nothing refers to the loop variable.
        auto glyph = [d = a.direction](QColor colour) {
            return [=](QPainter& p, QRectF face) { glyph_chevron(p, centred_box(face, 20), colour, d); };
        };
        std::vector<std::pair<std::string, std::function<void(QImage&)>>> states = {
            {"normal", face_with(false, secondary_normal, glyph(Qt::white))},
            {"hot", face_with(false, secondary_hot, glyph(Qt::white))},
            {"pressed", face_with(false, secondary_pressed, glyph(Qt::white))}};
        if (a.has_disabled)
            states.push_back({"disabled", face_with(false, disabled_look, glyph(disabled_glyph))});
        // Three states each and a disabled one for left and right make 14 frames; at 32 pixels
        // with 13 gaps of 4 the sheet is 500 pixels wide.
        SResource f = family("", a.stem, size, size, states);
        sheet.frames.insert(sheet.frames.end(), f.frames.begin(), f.frames.end());
    }
    return sheet;
}

SResource plus_buttons()
{
    auto glyph = [](QPainter& p, QRectF face) { glyph_plus(p, centred_box(face, 18), Qt::white, 2.4); };
    return family("plus_button", "plus_button", 26, 26,
                  {{"normal", face_with(false, primary_normal, glyph)},
                   {"hot", face_with(false, primary_hot, glyph)},
                   {"pressed", face_with(false, primary_pressed, glyph)}});
}

// Minimise and close sit on the white title bar: a bare glyph, a light plate under the
// mouse; close turns red.
SResource caption_buttons()
{
    SResource sheet{"caption_buttons", {}};
    const int width = 36, height = 28;
    auto plate = [=](QColor colour, QColor glyph_colour, bool close) {
        return [=](QImage& image) {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF r(0, 0, width, height);
            // The normal state passes Qt::transparent, whose alpha of 0 leaves just the glyph over
            // the title bar.
            if (colour.alpha())
                p.fillPath(rounded(r, corner), colour);
            const QRectF box = centred_box(r, 16);
            if (close)
                glyph_close(p, box, glyph_colour);
            else
                glyph_minimize(p, box, glyph_colour);
        };
    };
    for (bool close : {false, true})
    {
        const std::string stem = close ? "button_close" : "button_minimize";
        const QColor hot = close ? danger : QColor(0xe4, 0xe9, 0xf0);
        const QColor pressed = close ? QColor(0xc4, 0x34, 0x3a) : QColor(0xd0, 0xd8, 0xe3);
        const QColor glyph_hot = close ? Qt::white : glyph_dark;
        SResource f = family("", stem, width, height,
                             {{"normal", plate(Qt::transparent, glyph_dark, close)},
                              {"hot", plate(hot, glyph_hot, close)},
                              {"pressed", plate(pressed, glyph_hot, close)}});
        sheet.frames.insert(sheet.frames.end(), f.frames.begin(), f.frames.end());
    }
    return sheet;
}

// The step bar on the dark tool band: a glyph in a circle at the left, the white caption
// right of it (the buttons' content rectangle is x 35..95).
SResource navigator_buttons()
{
    SResource sheet{"navigator_buttons", {}};
    const struct
    {
        const char* stem;
        void (*glyph)(QPainter&, QRectF, QColor);
        bool has_disabled;
    } steps[] = {{"button_navigator_add_photos", glyph_photo, false},
                 {"button_navigator_add_filters", glyph_filters, true},
                 {"button_navigator_setup", glyph_gear, true},
                 {"button_navigator_process", glyph_play, true}};
    enum EState
    {
        normal,
        hot,
        pressed,
        disabled
    };
    for (const auto& s : steps)
    {
        auto paint = [glyph = s.glyph](EState state) {
            return [=](QImage& image) {
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                const QRectF tile(0.5, 0.5, image.width() - 1, image.height() - 1);
                const QPainterPath tile_path = rounded(tile, corner);
                // The circle spans x 6 to 32, which leaves 3 pixels before the caption's content
                // rectangle starts at 35.
                const QPointF centre(19, image.height() / 2.0);
                const QRectF circle(centre.x() - 13, centre.y() - 13, 26, 26);
                switch (state)
                {
                case normal:
                    // Translucent white lets the band's gradient, painted into the window
                    // background, show through; the hot state raises the alpha from 16 to 40.
                    p.fillPath(tile_path, with_alpha(Qt::white, 16));
                    p.setPen(QPen(with_alpha(Qt::white, 26), 1));
                    p.drawPath(tile_path);
                    p.setPen(Qt::NoPen);
                    p.setBrush(with_alpha(Qt::white, 40));
                    p.drawEllipse(circle);
                    glyph(p, centred_box(circle, 18), Qt::white);
                    break;
                case hot:
                    p.fillPath(tile_path, with_alpha(Qt::white, 40));
                    p.setPen(QPen(with_alpha(Qt::white, 60), 1));
                    p.drawPath(tile_path);
                    p.setPen(Qt::NoPen);
                    p.setBrush(accent_light);
                    p.drawEllipse(circle);
                    glyph(p, centred_box(circle, 18), Qt::white);
                    break;
                case pressed:
                {
                    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
                    fill.setColorAt(0, QColor(0x18, 0x5a, 0xc4));
                    fill.setColorAt(1, accent);
                    // Opaque, unlike the fills of normal and hot, so of the lit slot that
                    // background() draws just the rim around the button stays visible.
                    p.fillPath(tile_path, fill);
                    p.setPen(Qt::NoPen);
                    p.setBrush(Qt::white);
                    p.drawEllipse(circle);
                    glyph(p, centred_box(circle, 18), accent);
                    break;
                }
                case disabled:
                    p.setPen(QPen(with_alpha(Qt::white, 22), 1, Qt::DashLine));
                    p.drawPath(tile_path);
                    p.setPen(QPen(with_alpha(Qt::white, 50), 1.2));
                    p.setBrush(Qt::NoBrush);
                    // Shrunk by half the 1.2-pixel pen, so the ring's outer edge matches the
                    // filled circle of the other states.
                    p.drawEllipse(circle.adjusted(0.6, 0.6, -0.6, -0.6));
                    glyph(p, centred_box(circle, 18), with_alpha(Qt::white, 90));
                    break;
                }
            };
        };
        std::vector<std::pair<std::string, std::function<void(QImage&)>>> states = {
            {"normal", paint(normal)}, {"hot", paint(hot)}, {"pressed", paint(pressed)}};
        if (s.has_disabled)
            states.push_back({"disabled", paint(disabled)});
        SResource f = family("", s.stem, step_width, step_height, states);
        sheet.frames.insert(sheet.frames.end(), f.frames.begin(), f.frames.end());
    }
    return sheet;
}

// The welcome page's two large tiles; their pressed image is their hover image too.
SResource welcome_buttons()
{
    SResource sheet{"welcome_buttons", {}};
    const int width = 184, height = 156;
    // Room for the shadow: 6.5 pixels at the sides, 4.5 above and 10.5 below, more at the bottom
    // because the shadow is shifted down.
    const QRectF card(6.5, 4.5, width - 13, height - 15);
    auto tile = [=](void (*glyph)(QPainter&, QRectF, QColor), bool lit) {
        return [=](QImage& image) {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            const QPainterPath path = rounded(card, corner);
            drop_shadow(p, path, QPointF(0, lit ? 3 : 2), lit ? 4 : 3, with_alpha(shadow_colour, lit ? 70 : 45));
            p.fillPath(path, lit ? QColor(0xf3, 0xf8, 0xff) : QColor(Qt::white));
            p.setPen(QPen(lit ? accent : card_edge, lit ? 2 : 1));
            p.setBrush(Qt::NoBrush);
            // Moving the path in by 0.5 offsets the wider pen: a 1-pixel line at 6.5 covers 6 to
            // 7, a 2-pixel line at 7 covers 6 to 8, so the tile's outer edge does not jump.
            p.drawPath(lit ? rounded(card.adjusted(0.5, 0.5, -0.5, -0.5), corner) : path);
            const QPointF centre(card.center().x(), card.center().y());
            QRadialGradient disc(centre - QPointF(10, 14), 56);
            disc.setColorAt(0, lit ? QColor(0x5c, 0xa3, 0xff) : accent_light);
            disc.setColorAt(1, lit ? accent_light : accent);
            p.setPen(Qt::NoPen);
            p.setBrush(disc);
            p.drawEllipse(centre, 40, 40);
            glyph(p, centred_box(QRectF(centre.x() - 40, centre.y() - 40, 80, 80), 48), Qt::white);
        };
    };
    using glyph_function = void (*)(QPainter&, QRectF, QColor);
    const std::pair<const char*, glyph_function> tiles[] = {{"button_start", glyph_photo_stack},
                                                             {"button_load_project", glyph_folder}};
    for (const auto& [stem, glyph] : tiles)
    {
        SResource f = family("", stem, width, height, {{"normal", tile(glyph, false)}, {"pressed", tile(glyph, true)}});
        sheet.frames.insert(sheet.frames.end(), f.frames.begin(), f.frames.end());
    }
    return sheet;
}

// The channel is stretched to every slider's size, so it is a plain rounded groove.
SResource slider()
{
    SResource sheet{"slider", {}};
    QImage channel = blank(200, 24);
    {
        QPainter p(&channel);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF groove(2, 10, 196, 4);
        p.fillPath(pill(groove), QColor(0xd3, 0xda, 0xe4));
        p.setPen(QPen(QColor(0xc1, 0xca, 0xd6), 1));
        p.drawLine(QPointF(4, 10.5), QPointF(196, 10.5));
    }
    QImage thumb = blank(20, 20);
    {
        QPainter p(&thumb);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath disc;
        disc.addEllipse(QPointF(10, 9.5), 7.5, 7.5);
        drop_shadow(p, disc, QPointF(0, 1), 1, with_alpha(shadow_colour, 90));
        p.fillPath(disc, Qt::white);
        p.setPen(QPen(accent, 2.5));
        p.setBrush(Qt::NoBrush);
        // A pen of 2.5 on radius 6.25 covers 5 to 7.5, so the ring ends exactly at the white
        // disc's edge.
        p.drawEllipse(QPointF(10, 9.5), 6.25, 6.25);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(QPointF(10, 9.5), 2, 2);
    }
    sheet.frames = {{"slider_background", channel}, {"slider_thumb", thumb}};
    return sheet;
}

// Window backgrounds.
enum EPage
{
    // The order counts. is_main() takes welcome to setup as the main window's pages, and
    // add_photos, add_filters and setup must follow each other in step order because background()
    // derives the step index by subtraction.
    welcome,
    add_photos,
    add_filters,
    setup,
    create_filter,
    edit_filter
};

bool is_main(EPage page) { return page <= setup; }

// The white cards of each page, where its controls go; a titled card has an accent mark
// before the place of its group label (at the card's x + 24, y + 12).
struct SCard
{
    QRectF rect;
    bool titled;
};

std::vector<SCard> page_cards(EPage page)
{
    switch (page)
    {
    case welcome: return {};
    // Cards keep 12 pixels between them and 24 to the image's sides: 24 + 512 = 536, the next
    // starts at 548, and 548 + 228 = 776.
    case add_photos: return {{{24, 120, 512, 440}, true}, {{548, 120, 228, 440}, false}};
    case add_filters: return {{{24, 120, 376, 440}, true}, {{412, 120, 364, 440}, true}};
    case setup:
        return {{{24, 120, 376, 440}, true}, {{412, 120, 364, 148}, true}, {{412, 280, 364, 140}, true}, {{412, 432, 364, 128}, true}};
    // This page and edit_filter have no tool band, so their cards start at 60, 12 below the title
    // bar, instead of at 120.
    case create_filter: return {{{24, 60, 236, 450}, false}, {{272, 60, 504, 450}, false}};
    case edit_filter: return {{{24, 60, 372, 212}, true}, {{404, 60, 372, 212}, true}, {{24, 284, 752, 236}, true}};
    }
    return {};
}

// Thin interlaced strands, the program's motif.
void weave(QPainter& p, const QRectF& area, const QBrush& brush, int strands, qreal period)
{
    p.save();
    p.setClipRect(area);
    p.setBrush(Qt::NoBrush);
    // Dividing by strands + 1 keeps the strands' base lines off the area's edges: 6 strands in the
    // 60-pixel band lie about 8.6 apart.
    const qreal step = area.height() / (strands + 1);
    for (int i = 0; i < strands; ++i)
    {
        // Neighbours swing in opposite directions. The curve does not reach its control points, so
        // the actual rise is about 0.29 of swing, or 0.26 of step.
        const qreal y = area.top() + step * (i + 1), swing = (i % 2 ? 1 : -1) * step * 0.9;
        QPainterPath strand;
        // Starting a period early and running on past the right edge puts the strand's loose ends
        // outside the clip.
        strand.moveTo(area.left() - period, y);
        // One S-curve per period. The control points lie at +swing and -swing a third from either
        // end, so slopes match where curves meet and the joints stay smooth.
        for (qreal x = area.left() - period; x < area.right() + period; x += period)
            strand.cubicTo(x + period / 3, y + swing, x + 2 * period / 3, y - swing, x + period, y);
        p.setPen(QPen(brush, 1.2));
        p.drawPath(strand);
    }
    p.restore();
}

void paint_logo(QPainter& p, QRectF box)
{
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, accent_light);
    fill.setColorAt(1, QColor(0x16, 0x58, 0xc0));
    p.fillPath(rounded(box, corner), fill);
    // Three woven strands.
    p.setPen(glyph_pen(Qt::white, 1.8));
    const qreal x = box.x(), y = box.y(), s = box.width();
    for (int i = 0; i < 3; ++i)
    {
        const qreal t = s * (0.3 + 0.2 * i);
        QPainterPath strand;
        strand.moveTo(x + s * 0.22, y + t);
        strand.cubicTo(x + s * 0.45, y + t - s * 0.16, x + s * 0.55, y + t + s * 0.16, x + s * 0.78, y + t);
        p.drawPath(strand);
    }
}

// The application's icon: the title bar's logo, drawn at the icon's size.
QImage app_icon(int size)
{
    QImage image = blank(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // paint_logo() uses a fixed pen width and corner radius, so the painter is scaled instead of
    // passing a larger box: at 64 the factor is about 2.67 and the 1.8-pixel strands become 4.8.
    const qreal scale = size / 24.0;
    p.scale(scale, scale);
    paint_logo(p, QRectF(1, 1, 22, 22));
    return image;
}

QImage background(EPage page)
{
    QImage image = blank(800, 580);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = rounded(body, corner);

    // The rim: a shadow whose faint part (alpha below 20) the window's shape cuts away.
    drop_shadow(p, outline, QPointF(0, 1), 3, with_alpha(shadow_colour, 100));

    p.save();
    // Set after the window shadow, which has to fall outside the outline; from here on, bars,
    // weave and cards are cut to the rounded corners.
    p.setClipPath(outline);
    p.fillRect(body, canvas);

    // Title bar.
    QLinearGradient title(QPointF(0, body.top()), QPointF(0, title_bottom));
    title.setColorAt(0, Qt::white);
    title.setColorAt(1, QColor(0xf7, 0xf9, 0xfc));
    p.fillRect(QRectF(body.left(), body.top(), body.width(), title_bottom - body.top()), title);
    paint_logo(p, QRectF(18, 15, 22, 22));

    if (is_main(page))
    {
        QLinearGradient band(QPointF(0, title_bottom), QPointF(0, band_bottom));
        band.setColorAt(0, ink_light);
        band.setColorAt(1, ink);
        p.fillRect(QRectF(body.left(), title_bottom, body.width(), band_bottom - title_bottom), band);
        // File and Help stand apart from the steps.
        p.setPen(QPen(with_alpha(Qt::white, 30), 1));
        // Half coordinates put a 1-pixel line on one pixel column; 124.5 lies between Help's end
        // at 112 and the first step at 270.
        p.drawLine(QPointF(124.5, title_bottom + 14), QPointF(124.5, band_bottom - 14));
        if (page != welcome)
        {
            for (int i = 0; i < 4; ++i)
            {
                if (i > 0)
                {
                    // Middle of the gap between two buttons: (270 + 104 + 402) / 2 = 388 for the
                    // first, so the 14-pixel chevron box takes 381 to 395 of the gap 374 to 402.
                    const qreal cx = (step_x[i - 1] + step_width + step_x[i]) / 2.0;
                    glyph_chevron(p, QRectF(cx - 7, step_y + step_height / 2.0 - 7, 14, 14), with_alpha(Qt::white, 70), right, 2.6);
                }
            }
            // The current step: a lit slot under its button.
            const int current = page - add_photos;
            // current runs from 0 for add_photos to 2 for setup; the fourth step has no page here
            // and so no slot.
            const QRectF slot(step_x[current] - 3, step_y - 3, step_width + 6, step_height + 6);
            p.fillPath(rounded(slot, corner + 2), with_alpha(accent_light, 38));
            // An underline at y 103 to 106, inside the band and below the slot, which ends at 101.
            p.fillPath(pill(QRectF(step_x[current] + 14, band_bottom - 5, step_width - 28, 3)), accent_light);
        }
        else
        {
            // The welcome band carries the weave where the steps will be.
            QLinearGradient fade(QPointF(200, 0), QPointF(body.right(), 0));
            fade.setColorAt(0, with_alpha(Qt::white, 0));
            fade.setColorAt(1, with_alpha(Qt::white, 34));
            weave(p, QRectF(200, title_bottom, body.right() - 200, band_bottom - title_bottom), fade, 6, 96);
        }
    }
    p.setPen(QPen(hairline, 1));
    p.drawLine(QPointF(body.left(), title_bottom - 0.5), QPointF(body.right(), title_bottom - 0.5));

    if (page == welcome)
    {
        // A soft light behind the two tiles.
        QRadialGradient glow(QPointF(400, 300), 360);
        glow.setColorAt(0, QColor(0xfa, 0xfc, 0xff));
        glow.setColorAt(1, canvas);
        p.fillRect(QRectF(body.left(), band_bottom, body.width(), body.bottom() - band_bottom), glow);
        QLinearGradient rise(QPointF(0, 440), QPointF(0, body.bottom()));
        rise.setColorAt(0, with_alpha(accent, 0));
        rise.setColorAt(1, with_alpha(accent, 60));
        weave(p, QRectF(body.left(), 440, body.width(), body.bottom() - 440), rise, 5, 160);
    }
    for (const SCard& c : page_cards(page))
    {
        const QRectF& card = c.rect;
        const QPainterPath path = rounded(card.adjusted(0.5, 0.5, -0.5, -0.5), corner);
        drop_shadow(p, path, QPointF(0, 1), 2, with_alpha(shadow_colour, 28));
        p.fillPath(path, Qt::white);
        p.setPen(QPen(card_edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        if (c.titled)
            p.fillPath(pill(QRectF(card.x() + 12, card.y() + 13, 3, 14)), accent);
    }
    p.restore();

    p.setPen(QPen(window_edge, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(rounded(body.adjusted(0.5, 0.5, -0.5, -0.5), corner));
    return image;
}

SResource background_resource(const char* reference, EPage page)
{
    return SResource{std::string("background_") + reference, {{std::string(reference) + "_background", background(page)}}, true};
}

bool save_png(const QImage& image, const std::string& path)
{
    // Straight (not premultiplied) alpha, so the file is 8-bit RGBA.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(QString::fromStdString(path), "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Writes the resource's file and returns its element of the description.
bool write_resource(const SResource& r, const std::string& folder, std::string& xml)
{
    // The element is appended before the picture is saved; after a failed save main() returns
    // without writing the description, so the half-built text is dropped. Names go into the
    // attributes unescaped and must not contain markup characters such as quotes or ampersands.
    const std::string file = r.name + ".png";
    xml += "  <resource name=\"" + r.name + "\" file=\"" + file + "\">\n";
    if (r.whole)
    {
        xml += "    <image name=\"" + r.frames[0].name + "\"/>\n";
        xml += "  </resource>\n";
        return save_png(r.frames[0].image, folder + "/" + file);
    }
    int width = 0, height = 0;
    for (const SFrame& f : r.frames)
    {
        // width is 0 just before the first frame, so the gap is added between frames: three of 110
        // give 110 + 114 + 114 = 338.
        width += (width ? frame_gap : 0) + f.image.width();
        height = std::max(height, f.image.height());
    }
    QImage sheet = blank(width, height);
    QPainter p(&sheet);
    int x = 0;
    for (const SFrame& f : r.frames)
    {
        p.drawImage(x, 0, f.image);
        // Must match what was drawn: x is the frame's own left edge, and the gap is added
        // afterwards.
        xml += "    <image name=\"" + f.name + "\" left=\"" + std::to_string(x) + "\" top=\"0\" width=\"" +
               std::to_string(f.image.width()) + "\" height=\"" + std::to_string(f.image.height()) + "\"/>\n";
        x += f.image.width() + frame_gap;
    }
    p.end();
    xml += "  </resource>\n";
    return save_png(sheet, folder + "/" + file);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <skin folder>\n", argv[0]);
        return 2;
    }
    // Must precede the application object, which picks its platform plugin when it is constructed;
    // offscreen lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The folder has to exist: nothing here creates it, and a save into a missing one ends the run
    // with 1.
    const std::string folder = argv[1];

    // These pictures are all painted in memory before the first is written, and their order here
    // is the order of the elements in skin.xml.
    const std::vector<SResource> resources = {
        background_resource("welcome", welcome),
        background_resource("add_photos", add_photos),
        background_resource("add_filters", add_filters),
        background_resource("setup", setup),
        background_resource("create_filter", create_filter),
        background_resource("edit_filter", edit_filter),
        caption_buttons(),
        welcome_buttons(),
        navigator_buttons(),
        text_buttons("round_button", 110, 32, true, false),
        text_buttons("rect_button", 98, 28, false, false),
        text_buttons("rect_border_button", 106, 30, false, true),
        plus_buttons(),
        arrow_buttons(),
        slider(),
    };

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<skin>\n";
    for (const SResource& r : resources)
        if (!write_resource(r, folder, xml))
            return 1;
    xml += "</skin>\n";
    // Not a skin image: the main window's and the About box's icon, beside the skin.
    if (!save_png(app_icon(64), folder + "/icon.png"))
        return 1;
    // Written last, so an earlier failure leaves the previous skin.xml in place, though some
    // pictures may already be replaced.
    FILE* out = std::fopen((folder + "/skin.xml").c_str(), "wb");
    // fclose() is checked as well, because buffered bytes may be written out only then and a full
    // disk shows up there.
    if (!out || std::fwrite(xml.data(), 1, xml.size(), out) != xml.size() || std::fclose(out) != 0)
    {
        std::fprintf(stderr, "cannot write %s/skin.xml\n", folder.c_str());
        return 1;
    }
    return 0;
}
