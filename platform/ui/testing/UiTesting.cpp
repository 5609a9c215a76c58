/*
 * Gives tests a way to act on windows and read them back through Qt. A window handle is turned
 * into its widget by Ui_widget_of; input is then sent with QTest or as a Qt event, and pictures
 * come back through image_of as plain pixel arrays. A handle with no widget makes the input calls
 * do nothing, and the reading calls return an empty image or false. Ui_test_run_until and
 * Ui_test_process_events let queued events run between steps, and a CUiTestTimer calls back only
 * while events are being processed.
 */
#include "platform/ui/UiTesting.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "platform/ui/WinGdi.h"

namespace
{
SUiTestImage image_of(const QImage& picture)
{
    // A null picture comes back as this default image, so a caller needs no separate check.
    SUiTestImage image;
    if (picture.isNull())
        return image;
    // One known format makes each pixel a 32-bit value laid out as 0xAARRGGBB, which the shifts in
    // Pixel rely on.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    image.width = argb.width();
    image.height = argb.height();
    image.pixels.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
    {
        // Rows are appended one after another with nothing between them, so pixel (x, y) ends up
        // at y * width + x, the index Pixel uses.
        const auto* line = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
        image.pixels.insert(image.pixels.end(), line, line + image.width);
    }
    return image;
}

// Null both for a handle without a widget and for a widget that is not a QTextEdit, so callers
// need a single test.
QTextEdit* rich_edit_of(HWND hwnd)
{
    return qobject_cast<QTextEdit*>(Ui_widget_of(hwnd));
}
}

// The condition is called at least twice, even when it holds at once, so it must be repeatable.
// With ms at 0 no events are processed.
bool Ui_test_run_until(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition that came true in the last pass counts even if the time ran
    // out during it.
    return condition();
}

void Ui_test_process_events()
{
    QCoreApplication::processEvents();
}

CUiTestTimer::CUiTestTimer(int ms, std::function<void()> call)
{
    // A QTimer repeats by default, so the call may come many times; one that must act once has to
    // keep its own flag.
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, std::move(call));
    timer->start(ms);
    m_timer = std::move(timer);
}

CUiTestTimer::~CUiTestTimer() = default;

COLORREF SUiTestImage::Pixel(int x, int y) const
{
    // The bounds test comes before the index is computed, because a negative x would otherwise
    // land in the row above.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return CLR_INVALID;
    const uint32_t argb = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    // The casts keep the low byte and alpha is dropped: 0xFFFF8000 gives red 0xFF, green 0x80 and
    // blue 0, which is RGB(255, 128, 0).
    return RGB(static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

SUiTestImage Ui_test_grab(HWND hwnd)
{
    QWidget* widget = Ui_widget_of(hwnd);
    return widget ? image_of(widget->grab().toImage()) : SUiTestImage();
}

void Ui_test_click(HWND hwnd, POINT point, bool twice)
{
    QWidget* w = Ui_widget_of(hwnd);
    if (!w)
        return;
    QPoint p(point.x, point.y);
    // The click goes straight to the widget named, so the child under the point is looked up first
    // and the point moved into that child's coordinates.
    if (QWidget* inner = w->childAt(p))
    {
        p = inner->mapFrom(w, p);
        w = inner;
    }
    if (twice)
        QTest::mouseDClick(w, Qt::LeftButton, {}, p);
    else
        QTest::mouseClick(w, Qt::LeftButton, {}, p);
}

void Ui_test_key(HWND hwnd, EUiTestKey key)
{
    QWidget* widget = Ui_widget_of(hwnd);
    if (!widget)
        return;
    // Stays unknown for a value the switch does not list.
    Qt::Key code = Qt::Key_unknown;
    switch (key)
    {
    case EUiTestKey::Return: code = Qt::Key_Return; break;
    case EUiTestKey::Escape: code = Qt::Key_Escape; break;
    case EUiTestKey::End: code = Qt::Key_End; break;
    }
    QTest::keyClick(widget, code);
}

void Ui_test_set_cursor_pos(HWND hwnd, POINT point)
{
    if (QWidget* widget = Ui_widget_of(hwnd))
        QCursor::setPos(widget->mapToGlobal(QPoint(point.x, point.y)));
}

bool Ui_test_rich_char_format(HWND rich, int position, SUiTestCharFormat* format)
{
    QTextEdit* edit = rich_edit_of(rich);
    // The count includes the closing paragraph mark, so position 0 is valid even in an empty
    // document. On false, format is left untouched.
    if (!edit || position < 0 || position >= edit->document()->characterCount())
        return false;
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    // A cursor reports the character before it, except at the start of a paragraph with text,
    // where it reports the one after.
    const QTextCharFormat chars = cursor.charFormat();
    // Weights heavier than Bold count as bold too.
    format->bold = chars.fontWeight() >= QFont::Bold;
    format->italic = chars.fontItalic();
    const QColor colour = chars.foreground().color();
    format->colour = RGB(static_cast<BYTE>(colour.red()), static_cast<BYTE>(colour.green()), static_cast<BYTE>(colour.blue()));
    // Cleared first, so a struct used for several positions does not keep an earlier picture.
    format->picture = {};
    if (chars.isImageFormat())
        format->picture = image_of(edit->document()
                                       ->resource(QTextDocument::ImageResource, QUrl(chars.toImageFormat().name()))
                                       .value<QImage>());
    return true;
}

void Ui_test_set_clipboard_text(const char* text)
{
    QApplication::clipboard()->setText(QString::fromUtf8(text));
}

void Ui_test_paste(HWND rich)
{
    if (QTextEdit* edit = rich_edit_of(rich))
        edit->paste();
}

bool Ui_test_drop_text(HWND rich, POINT point, const char* text)
{
    QTextEdit* edit = rich_edit_of(rich);
    if (!edit)
        return false;
    QMimeData data;  // the drop event does not own it
    data.setText(QString::fromUtf8(text));
    QDropEvent drop(QPointF(point.x, point.y), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent rather than posted: the drop is handled before the data on the stack goes away, and its
    // acceptance can be read on return.
    QApplication::sendEvent(edit->viewport(), &drop);
    return drop.isAccepted();
}
