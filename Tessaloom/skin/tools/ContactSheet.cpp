// Renders every image that a skin description names onto one sheet, each with its reference
// name under it, for reviewing the look. It reads the description as shipped: each child of
// the root is a resource with a "file", each child of a resource a reference with an
// optional rectangle ("left", "top", "width", "height"; missing means the whole image).
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QXmlStreamReader>

#include <cstdio>
#include <vector>

namespace
{
struct SEntry
{
    QString name;
    QImage image;  // null when the file or the rectangle is unusable
    QString fault;
};

struct SGroup
{
    QString resource;
    std::vector<SEntry> entries;
};

int number(const QXmlStreamAttributes& a, const char* name, int fallback)
{
    const QString value = a.value(QLatin1String(name)).toString();
    return value.isEmpty() ? fallback : value.toInt();
}

bool read_description(const QString& path, std::vector<SGroup>& groups)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString folder = QFileInfo(path).absolutePath();
    QXmlStreamReader xml(&file);
    int depth = 0;
    QImage image;
    while (!xml.atEnd())
    {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QXmlStreamAttributes a = xml.attributes();
        if (depth == 2)
        {
            groups.push_back({a.value(QLatin1String("name")).toString(), {}});
            image = QImage(folder + "/" + a.value(QLatin1String("file")).toString());
        }
        else if (depth == 3 && !groups.empty())
        {
            SEntry entry{a.value(QLatin1String("name")).toString(), QImage(), QString()};
            const QRect r(number(a, "left", 0), number(a, "top", 0), number(a, "width", image.width()),
                          number(a, "height", image.height()));
            if (image.isNull())
                entry.fault = "file not readable";
            else if (r.isEmpty() || !image.rect().contains(r))
                entry.fault = "rectangle outside the image";
            else
                entry.image = image.copy(r);
            groups.back().entries.push_back(entry);
        }
    }
    return !xml.hasError();
}

// A mid-grey checkerboard shows both light and dark images and their transparency.
void checkerboard(QPainter& p, const QRect& r)
{
    p.save();
    p.setClipRect(r);
    const int cell = 8;
    for (int y = r.top(); y < r.bottom(); y += cell)
        for (int x = r.left(); x < r.right(); x += cell)
            p.fillRect(x, y, cell, cell, ((x - r.left()) / cell + (y - r.top()) / cell) % 2 ? QColor(0x8c, 0x95, 0xa3) : QColor(0x9c, 0xa5, 0xb2));
    p.restore();
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <skin.xml> <sheet.png>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<SGroup> groups;
    if (!read_description(QString::fromLocal8Bit(argv[1]), groups))
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    const int width = 1720, margin = 24, gap = 20;
    QFont label_font(QStringLiteral("Liberation Sans"));
    label_font.setPixelSize(12);
    QFont title_font(QStringLiteral("Liberation Sans"));
    title_font.setPixelSize(15);
    title_font.setBold(true);
    const QFontMetrics label_metrics(label_font), title_metrics(title_font);
    const int label_height = label_metrics.height() + 6;

    // Lay out first: the images in rows, each under the name of its file's resource when it
    // is the first one of that file. A sheet of several images starts a row of its own;
    // single images (the window backgrounds) share rows.
    struct SPlace
    {
        const SEntry* entry;
        QRect cell;
        QString title;
    };
    std::vector<SPlace> places;
    const int title_height = title_metrics.height() + 8;
    int x = margin, y = margin, row_height = 0, count = 0, faults = 0;
    bool last_was_single = false;
    for (const SGroup& g : groups)
    {
        const bool single = g.entries.size() == 1;
        if (x > margin && !(single && last_was_single))
        {
            x = margin;
            y += row_height + gap;
            row_height = 0;
        }
        last_was_single = single;
        for (const SEntry& e : g.entries)
        {
            const QSize size = e.image.isNull() ? QSize(120, 40) : e.image.size();
            const int cell_width = std::max(size.width() + 16, label_metrics.horizontalAdvance(e.name) + 12);
            if (x > margin && x + cell_width > width - margin)
            {
                x = margin;
                y += row_height + gap;
                row_height = 0;
            }
            const int cell_height = title_height + size.height() + 16 + label_height;
            places.push_back({&e, QRect(x, y, cell_width, cell_height), &e == &g.entries.front() ? g.resource : QString()});
            x += cell_width + gap;
            row_height = std::max(row_height, cell_height);
            ++count;
            faults += e.image.isNull();
        }
    }
    y += row_height;

    QImage sheet(width, y + margin, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xf4, 0xf5, 0xf7));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const SPlace& place : places)
    {
        const SEntry& e = *place.entry;
        p.setFont(title_font);
        p.setPen(QColor(0x1d, 0x25, 0x30));
        p.drawText(place.cell.x(), place.cell.y() + title_metrics.ascent(), place.title);
        const QRect frame(place.cell.x(), place.cell.y() + title_height, place.cell.width(),
                          place.cell.height() - title_height - label_height);
        checkerboard(p, frame);
        if (e.image.isNull())
        {
            p.setFont(label_font);
            p.setPen(Qt::red);
            p.drawText(frame, Qt::AlignCenter, e.fault);
        }
        else
            p.drawImage(frame.x() + (frame.width() - e.image.width()) / 2, frame.y() + 8, e.image);
        p.setFont(label_font);
        p.setPen(QColor(0x33, 0x3b, 0x47));
        p.drawText(QRect(place.cell.x(), frame.bottom() + 4, place.cell.width(), label_height), Qt::AlignHCenter | Qt::AlignTop, e.name);
    }
    p.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[2]), "PNG"))
    {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%d images from %zu files on %s%s\n", count, groups.size(), argv[2], faults ? " (with faults, marked red)" : "");
    return faults ? 1 : 0;
}
