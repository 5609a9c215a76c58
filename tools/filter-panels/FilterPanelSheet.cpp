// Opens the filter editor once for every registered filter kind, with a sample photo, grabs
// the screen under it and writes all of them, each under its kind's name and key, onto one
// contact sheet PNG.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include <Magick++.h>

#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"
#include "Tessaloom/wizard/DialogEditFilter.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/Looper/Looper.h"
#include "libzorvel/ui/image/ZImageManager.h"
#include "platform/ui/UiLoop.h"

namespace
{
// The caption strip lies below its cell, so one row of the sheet takes 290 + 22 = 312 pixels.
constexpr int columns = 3, cell_width = 400, cell_height = 290, caption_height = 22;

struct SShot
{
    std::string caption;
    QImage image;
};

// A photo-like sample: a sky gradient over a darker ground.
Magick::Image Sample_photo()
{
    Magick::Image photo(Magick::Geometry(640, 480), Magick::Color("#7fb2e5"));
    photo.fillColor(Magick::Color("#4f7a3a"));
    photo.draw(Magick::DrawableRectangle(0, 300, 640, 480));
    photo.fillColor(Magick::Color("#f2d04b"));
    // A circle is given by its centre and a point on its edge: (480, 110) to (530, 110) makes a
    // radius of 50.
    photo.draw(Magick::DrawableCircle(480, 110, 530, 110));
    return photo;
}

// Copies the window's rectangle from the screen, so anything lying over the window is in the
// picture too. Without a screen the result is a null image.
QImage Grab(CWnd& window)
{
    CRect rect;
    window.GetWindowRect(&rect);
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0, rect.left, rect.top, rect.Width(), rect.Height()).toImage() : QImage();
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Ui_startup();
    CLooper::Instance();
    Initialize_image_library();
    const QString file = argc > 1 ? argv[1] : "filter-panels.png";
    if (CZImageManager::Instance().LoadResourceInfoFile("skin/skin.xml") != 0)
        return 2;

    CDialogEditFilter& editor = CDialogEditFilter::Instance();
    editor.Set_image(Sample_photo());
    std::vector<SShot> shots;
    for (CFilterType* type : CPallworthManager::Instance().Get_filter_types(4))
    {
        // The editor gets a bare pointer, so the filter has to live until Do_modal has returned.
        std::unique_ptr<CFilter> filter(type->Create());
        filter->Reset(Magick::Image());
        filter->Update_labels();
        editor.Set_filter(filter.get(), true);
        SShot shot{type->Get_display_name() + " (" + type->Get_name() + ")", {}};
        // Started before Do_modal, which blocks: its loop fires the timer, and the lambda takes
        // the picture and ends the dialog. The lambda fills shot by reference, so the copy into
        // shots has to come after Do_modal.
        QTimer::singleShot(700, [&editor, &shot] {
            shot.image = Grab(editor);
            editor.EndDialog(IDOK);
        });
        editor.Do_modal();
        shots.push_back(shot);
    }

    // Rounds up: 7 shots give (7 + 2) / 3 = 3 rows, the last one partly filled.
    const int rows = (static_cast<int>(shots.size()) + columns - 1) / columns;
    QImage sheet(columns * cell_width, rows * (cell_height + caption_height), QImage::Format_RGB32);
    sheet.fill(QColor("#dfe5ee"));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setFont(QFont("Liberation Sans", 10, QFont::Bold));
    for (size_t i = 0; i < shots.size(); ++i)
    {
        // Fills the sheet row by row: shot 4 lands in column 1 of row 1, at x = 400, y = 312.
        const int x = static_cast<int>(i % columns) * cell_width;
        const int y = static_cast<int>(i / columns) * (cell_height + caption_height);
        // Scaled to 392 by 282 whatever the window's proportions, leaving a margin of 4 pixels
        // around it.
        painter.drawImage(QRect(x + 4, y + 4, cell_width - 8, cell_height - 8), shots[i].image);
        painter.drawText(QRect(x, y + cell_height, cell_width, caption_height), Qt::AlignCenter,
                         QString::fromStdString(shots[i].caption));
    }
    // The painter has to let go of the image before it is saved.
    painter.end();
    const bool saved = sheet.save(file);
    Ui_shutdown();
    // 1 means that no filter kind was found or the sheet could not be written; 2, above, that the
    // skin did not load.
    return saved && !shots.empty() ? 0 : 1;
}
