// Shows one skinned dialog with every skinned control in each of its states. Its skin is drawn
// here into a temporary folder; with --skin <skin.xml> that description is loaded as well and
// its images are used where it has them. With a file name, it saves a screenshot of the whole
// screen and exits.
#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <string>

#include "libzorvel/Utilities/System.h"
#include "libzorvel/ui/NotifyIcon.h"
#include "libzorvel/ui/image/ZImageManager.h"
#include "libzorvelui/UIButton.h"
#include "libzorvelui/UIDialogBase.h"
#include "libzorvelui/UIEdit.h"
#include "libzorvelui/UIList.h"
#include "libzorvelui/UIListBox.h"
#include "libzorvelui/UIListCtrl.h"
#include "libzorvelui/UIRichEditCtrl.h"
#include "libzorvelui/UITabCtrl.h"
#include "libzorvelui/UITreeCtrl.h"
#include "libzorvelui/UISliderCtrl.h"
#include "libzorvelui/UIStatic.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resource.h"
#include "platform/ui/UiLoop.h"

namespace
{
// In pixels, the size of the gallery's own background image. The template's 420 by 386 dialog
// units come to about the same: 420 * 1.5 = 630 and 386 * 1.6 = 618.
constexpr int gallery_width = 640, gallery_height = 640;
// The control ids count up from 1000 in the order written. A new control needs an id here, a line
// in items, a member in CGalleryDialog and a line in DoDataExchange.
enum : WORD
{
    gallery = 700,
    id_title = 1000,
    id_normal, id_hot, id_pushed, id_latched, id_disabled, id_disabled_plain, id_shifted, id_foreground,
    id_left, id_centre, id_right, id_grown,
    id_edit, id_edit_readonly,
    id_slider_low, id_slider_high,
    id_list,
    id_caption_buttons, id_caption_statics, id_caption_edits, id_caption_sliders,
    id_caption_items, id_list_box, id_tab, id_tree, id_rich, id_plain_list, id_tray, id_tray_state,
};
// Rows sit where the shipped skin's welcome background is plain: the buttons on its dark
// band, the title right of its logo, the rest below the band.
// Dialog units are about 1.5 pixels across and 1.6 down with the default font; positions are
// rough, the skinned controls take their sizes from their images.
const SDialogItemTemplate items[] = {
    {id_title, WC_STATIC, 30, 6, 380, 10, WS_CHILD | WS_VISIBLE, ""},
    {id_caption_buttons, WC_STATIC, 16, 26, 400, 8, WS_CHILD | WS_VISIBLE, "Buttons: normal, hot, pushed, latched, disabled, disabled without its image, pushed without a pressed image, foreground"},
    {id_normal, WC_BUTTON, 16, 38, 40, 14, WS_CHILD | WS_VISIBLE, "Normal"},
    {id_hot, WC_BUTTON, 66, 38, 40, 14, WS_CHILD | WS_VISIBLE, "Hot"},
    {id_pushed, WC_BUTTON, 116, 38, 40, 14, WS_CHILD | WS_VISIBLE, "Pushed"},
    {id_latched, WC_BUTTON, 166, 38, 40, 14, WS_CHILD | WS_VISIBLE, "Latched"},
    {id_disabled, WC_BUTTON, 216, 38, 40, 14, WS_CHILD | WS_VISIBLE, "Disabled"},
    {id_disabled_plain, WC_BUTTON, 266, 38, 40, 14, WS_CHILD | WS_VISIBLE, "No image"},
    {id_shifted, WC_BUTTON, 316, 38, 40, 14, WS_CHILD | WS_VISIBLE, "Shifted"},
    {id_foreground, WC_BUTTON, 366, 38, 20, 14, WS_CHILD | WS_VISIBLE, ""},
    {id_caption_statics, WC_STATIC, 16, 84, 400, 8, WS_CHILD | WS_VISIBLE, "Statics: left, centred, right over an image; grown by a longer text"},
    {id_left, WC_STATIC, 16, 96, 70, 12, WS_CHILD | WS_VISIBLE | SS_LEFT, "Left"},
    {id_centre, WC_STATIC, 100, 96, 70, 12, WS_CHILD | WS_VISIBLE | SS_CENTER, "Centred"},
    {id_right, WC_STATIC, 184, 96, 70, 12, WS_CHILD | WS_VISIBLE | SS_RIGHT, "Right"},
    {id_grown, WC_STATIC, 268, 96, 10, 8, WS_CHILD | WS_VISIBLE, ""},
    {id_caption_edits, WC_STATIC, 16, 116, 400, 8, WS_CHILD | WS_VISIBLE, "Edit boxes (they paint themselves after the picture)"},
    {id_edit, WC_EDIT, 16, 128, 120, 12, WS_CHILD | WS_VISIBLE | WS_BORDER, "Editable text"},
    {id_edit_readonly, WC_EDIT, 150, 128, 120, 12, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY, "Read-only text"},
    {id_caption_sliders, WC_STATIC, 16, 148, 400, 8, WS_CHILD | WS_VISIBLE, "Sliders at 20 and 80, and a list with its header"},
    {id_slider_low, TRACKBAR_CLASS, 16, 160, 100, 14, WS_CHILD | WS_VISIBLE | TBS_NOTICKS, nullptr},
    {id_slider_high, TRACKBAR_CLASS, 16, 180, 100, 14, WS_CHILD | WS_VISIBLE | TBS_NOTICKS, nullptr},
    {id_list, WC_LISTVIEW, 200, 160, 200, 70, WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, nullptr},
    {id_caption_items, WC_STATIC, 16, 242, 400, 8, WS_CHILD | WS_VISIBLE, "List box, tabs, tree, rich edit and a plain list; the tray icon's stand-in and its menu"},
    {id_list_box, WC_LISTBOX, 16, 254, 80, 62, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, nullptr},
    {id_tab, WC_TABCONTROL, 110, 254, 200, 16, WS_CHILD | WS_VISIBLE, nullptr},
    {id_tree, WC_TREEVIEW, 110, 276, 100, 80, WS_CHILD | WS_VISIBLE, nullptr},
    {id_rich, RICHEDIT_CLASSA, 220, 276, 120, 50, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | WS_VSCROLL, nullptr},
    {id_plain_list, WC_LISTVIEW, 16, 322, 80, 34, WS_CHILD | WS_VISIBLE | LVS_REPORT, nullptr},
    {id_tray, WC_BUTTON, 356, 254, 20, 14, WS_CHILD | WS_VISIBLE, ""},
    {id_tray_state, WC_STATIC, 220, 332, 180, 24, WS_CHILD | WS_VISIBLE, ""},
};
// The item count is computed from the array, so adding a control to items needs no change here.
const SDialogTemplate dialogs[] = {{gallery, WS_POPUP, 20, 20, 420, 386, "Skinned controls gallery", 0, nullptr, items, sizeof items / sizeof items[0]}};
// Nothing else refers to the dialogs table. This static object hands it over before main runs, and
// CGalleryDialog then asks for its template by the id alone.
const CResourceRegistrar registrar("", dialogs, 1);

// The gallery's own skin: gradients with rounded corners, one colour per state.
class CGallerySkin
{
public:
    // Each panel or save call writes one PNG and appends its entry to m_entries, so the
    // description can only be written after the last image. An image added below the description
    // would be on disk but unknown to the skin. Meant to be called once, before Description is
    // loaded, as the entries are never cleared.
    bool Write()
    {
        if (!m_folder.isValid())
            return false;
        panel("gallery_background", gallery_width, gallery_height, QColor(58, 84, 120), QColor(24, 36, 56), 18);
        panel("button_normal", 64, 26, QColor(92, 140, 210), QColor(48, 88, 160), 8);
        panel("button_hot", 64, 26, QColor(130, 180, 240), QColor(70, 120, 200), 8);
        panel("button_pressed", 64, 26, QColor(40, 70, 130), QColor(70, 110, 180), 8);
        panel("button_disabled", 64, 26, QColor(150, 150, 150), QColor(110, 110, 110), 8);
        // The last number is the opacity: from 60 of 255 at the top to 20 at the bottom, so the
        // dialog's background shows through the statics.
        panel("static_back", 110, 20, QColor(255, 255, 255, 60), QColor(255, 255, 255, 20), 4);
        panel("slider_background", 160, 10, QColor(200, 210, 225), QColor(150, 160, 180), 5);
        panel("slider_thumb", 10, 20, QColor(250, 200, 80), QColor(210, 140, 30), 4);
        // Despite its name this is an outlined disc, 22 pixels across in an image of 28.
        QImage star(28, 28, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn
        // with transparency around it.
        star.fill(Qt::transparent);
        {
            // The block ends the painter before the image is saved.
            QPainter p(&star);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(255, 220, 60));
            p.setPen(QPen(QColor(120, 80, 0), 1.5));
            p.drawEllipse(QRectF(3, 3, 22, 22));
        }
        save("foreground", star);
        panel("tab_face", 64, 20, QColor(250, 220, 140), QColor(200, 150, 60), 6);
        panel("tree_back", 120, 18, QColor(255, 255, 255, 70), QColor(255, 255, 255, 30), 5);
        panel("tree_closed", 12, 12, QColor(120, 200, 120), QColor(40, 140, 40), 2);
        panel("tree_open", 12, 12, QColor(250, 200, 80), QColor(210, 140, 30), 6);
        QImage tray(16, 16, QImage::Format_ARGB32);
        tray.fill(Qt::transparent);
        {
            QPainter p(&tray);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(80, 200, 255));
            p.setPen(QPen(QColor(20, 60, 120), 1));
            p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
        }
        save("tray_icon", tray);
        // The file is flushed and closed when this local goes out of scope, so the description is
        // complete on disk once Write has returned.
        QFile description(m_folder.filePath("skin.xml"));
        if (!description.open(QIODevice::WriteOnly))
            return false;
        description.write(("<skin>" + m_entries + "</skin>").c_str());
        return true;
    }
    // The path is good only while this object lives, because the folder goes with it.
    std::string Description() const { return m_folder.filePath("skin.xml").toStdString(); }
    std::string File(const char* name) const { return m_folder.filePath(name).toStdString(); }

private:
    // Fills a rounded rectangle with a vertical gradient and outlines it in a darker shade of the
    // bottom colour. The pixels outside the corners stay transparent.
    void panel(const char* name, int w, int h, QColor top, QColor bottom, qreal radius)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        QPainterPath path;
        // Inset by half a pixel so that the one-pixel outline falls on whole pixels inside the
        // image: for a width of 64 it runs from 0.5 to 63.5.
        path.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
        p.fillPath(path, fill);
        p.setPen(QPen(bottom.darker(140), 1));
        p.drawPath(path);
        p.end();
        save(name, image);
    }
    // One name serves as file name, resource name and image name: "tab_face" gives <r
    // name='tab_face' file='tab_face.png'><i name='tab_face'/></r>. It goes into the XML
    // unescaped, so it must hold no quotes or markup characters.
    void save(const char* name, const QImage& image)
    {
        image.save(m_folder.filePath(QString(name) + ".png"));
        m_entries += std::string("<r name='") + name + "' file='" + name + ".png'><i name='" + name + "'/></r>";
    }

    // QTemporaryDir deletes the folder and its contents when it is destroyed.
    QTemporaryDir m_folder;
    std::string m_entries;
};

// Takes an absolute path and passes it on relative to the working directory: from /work/app,
// /tmp/s/skin.xml becomes ../../tmp/s/skin.xml.
bool load_skin(const std::string& path)
{
    std::string relative = std::filesystem::relative(path, CSystem::GetWorkingDirectory()).generic_string();
    return CZImageManager::Instance().LoadResourceInfoFile(relative.c_str()) == 0;
}

// The first of the names that the loaded skins hold.
const char* image_name(const char* preferred, const char* own)
{
    return CZImageManager::Instance().Allocate_image(preferred) ? preferred : own;
}

// Caption text that reads on the dialog's background: dark on a light skin (the shipped
// one), light on the gallery's own dark one. Judged from the background's mean luminance.
COLORREF caption_colour(const char* background)
{
    CZImage image = CZImageManager::Instance().Allocate_image(background);
    // Without a usable image there is nothing to judge, and the light text colour is taken.
    if (!image || !image.Get_width() || !image.Get_height())
        return RGB(220, 230, 245);
    double sum = 0;
    int samples = 0;
    // Samples a coarse grid that starts a sixteenth of the way in. At 640 pixels it starts at 40
    // and steps by 81, up to 607: 8 positions each way, 64 samples. The + 1 keeps the step above
    // zero for images smaller than 8 pixels.
    for (unsigned y = image.Get_height() / 16; y < image.Get_height(); y += image.Get_height() / 8 + 1)
        for (unsigned x = image.Get_width() / 16; x < image.Get_width(); x += image.Get_width() / 8 + 1)
        {
            unsigned long pixel = image.Get_pixel(static_cast<int>(x), static_cast<int>(y));
            // The weights add up to 1, so the mean stays between 0 and 255. The gallery's own
            // background runs from about 80 at the top to 35 at the bottom, well under 128, and so
            // gets light captions. Opacity plays no part.
            sum += 0.299 * ((pixel >> 16) & 0xFF) + 0.587 * ((pixel >> 8) & 0xFF) + 0.114 * (pixel & 0xFF);
            ++samples;
        }
    return samples && sum / samples > 128 ? RGB(25, 35, 60) : RGB(220, 230, 245);
}

// A button that keeps its hot look: the leave notification is ignored.
class CStayingHotButton : public CUIButton
{
public:
    // Empty on purpose. The message map below sends WM_MOUSELEAVE here instead of to the base
    // class, so the hot state set in OnInitDialog is not taken back.
    void OnMouseLeave() {}
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CStayingHotButton, CUIButton)
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

// A list box whose items lie on the see-through blue wash.
class CWashedListBox : public CUIListBox
{
public:
    // The wash is painted first and the base class then draws the item over it. The wash stops one
    // pixel short on the right and at the bottom. The using declaration keeps the base's other
    // DrawItem overloads visible, which this override would hide.
    void DrawItem(CDC* dc, CRect* rect, int index) override
    {
        CRect wash(rect->left, rect->top, rect->right - 1, rect->bottom - 1);
        DrawTransparentBackground(dc, &wash);
        dc->SetTextColor(RGB(20, 30, 60));
        CUIListBox::DrawItem(dc, rect, index);
    }
    using CUIListBox::DrawItem;
};

// A tree whose texts are dark whatever colour the composition's surface last took.
class CDarkTextTree : public CUITreeCtrl
{
public:
    bool Draw(CDC* dc, int x, int y, CRect* clip, std::list<CWnd*>* not_drawn) override
    {
        dc->SetTextColor(RGB(20, 30, 60));
        return CUITreeCtrl::Draw(dc, x, y, clip, not_drawn);
    }
};

// The tray icon has no tray under Xvfb: the gallery shows its menu from a button instead.
constexpr UINT tray_open = 1, tray_pause = 2, tray_exit = 3;

// The dialog is set up in three stages. The constructor chooses images and colours, DoDataExchange
// ties each member to its window, and OnInitDialog puts the controls into the states on show,
// which needs those windows. The skins have to be loaded before construction, as the choice of
// images asks the image manager what is there.
class CGalleryDialog : public CUIDialogBase, public INotifyIconCallback
{
public:
    // The background is chosen while the base class is being constructed, before any member
    // exists; background can be called there because it is static.
    explicit CGalleryDialog(const std::string& tray_icon_file)
        : CUIDialogBase(nullptr, gallery, background(), nullptr),
          m_tray_icon_file(tray_icon_file)
    {
        // The cast gives all the entries one type: the list mixes CUIButton with
        // CStayingHotButton, and its type could not be deduced otherwise.
        for (CUIButton* b : {&m_normal, static_cast<CUIButton*>(&m_hot), &m_pushed, &m_latched, &m_disabled})
        {
            b->SetImageResource("button_normal", true);
            b->SetPressedDownResource("button_pressed");
            b->Set_hot_item_image("button_hot");
            b->SetDisabledBackResource("button_disabled");
            b->Set_text_color(RGB(255, 255, 255));
        }
        // These two get no pressed or disabled image, so they show what a button does without one.
        // Adding the images here would defeat their purpose.
        for (CUIButton* b : {&m_disabled_plain, &m_shifted})
        {
            b->SetImageResource("button_normal", true);
            b->Set_text_color(RGB(255, 255, 255));
        }
        m_foreground.SetImageResource("button_normal", true);
        // The foreground image is drawn in addition to the button's normal one, which is why this
        // button has no text in the template.
        m_foreground.SetForgroundResource("foreground");
        // The statics' image is translucent: their text reads on the dialog's background.
        const COLORREF captions = caption_colour(background());
        for (CUIStatic* s : {&m_left, &m_centre, &m_right})
        {
            s->SetImageResource("static_back", true);
            s->SetTextColor(captions);
        }
        // The indices of m_captions follow the order of the rows: buttons, statics, edits,
        // sliders, items. DoDataExchange uses the same order.
        for (CUIStatic* s : {&m_title, &m_grown, &m_captions[0], &m_captions[1], &m_captions[2], &m_captions[3], &m_captions[4], &m_tray_state})
            s->SetTextColor(captions);
        for (CUISliderCtrl* s : {&m_slider_low, &m_slider_high})
        {
            s->SetImageResource(image_name("slider_background", "slider_background"), false);
            s->Set_sliderbar_resource(image_name("slider_thumb", "slider_thumb"));
        }
    }

    // Ties every control member to the template's window with the same id. A member left out of
    // this table has no window, and the calls that OnInitDialog makes on it would have nothing to
    // act on.
    void DoDataExchange(CDataExchange* dx) override
    {
        const std::pair<int, CWnd*> controls[] = {
            {id_title, &m_title}, {id_normal, &m_normal}, {id_hot, &m_hot}, {id_pushed, &m_pushed},
            {id_latched, &m_latched}, {id_disabled, &m_disabled}, {id_disabled_plain, &m_disabled_plain},
            {id_shifted, &m_shifted}, {id_foreground, &m_foreground}, {id_left, &m_left}, {id_centre, &m_centre},
            {id_right, &m_right}, {id_grown, &m_grown}, {id_edit, &m_edit}, {id_edit_readonly, &m_edit_readonly},
            {id_slider_low, &m_slider_low}, {id_slider_high, &m_slider_high}, {id_list, &m_list},
            {id_caption_buttons, &m_captions[0]}, {id_caption_statics, &m_captions[1]},
            {id_caption_edits, &m_captions[2]}, {id_caption_sliders, &m_captions[3]},
            {id_caption_items, &m_captions[4]}, {id_list_box, &m_list_box}, {id_tab, &m_tab}, {id_tree, &m_tree},
            {id_rich, &m_rich}, {id_plain_list, &m_plain_list}, {id_tray, &m_tray_button}, {id_tray_state, &m_tray_state},
        };
        for (const auto& [id, wnd] : controls)
            DDX_Control(dx, id, *wnd);
    }

    BOOL OnInitDialog() override
    {
        // Has to come first: the base class creates the link between members and windows by way of
        // DoDataExchange, and everything below works on those windows.
        BOOL result = CUIDialogBase::OnInitDialog();
        Set_title_static(&m_title);
        SetWindowTextA("Skinned controls gallery: the caption is mirrored here");
        // A rectangle 24 pixels in from each edge, from 24 to 616. The rounded corners of the
        // gallery's own background have a radius of 18 and so lie in the margin outside it.
        CRect skip(24, 24, gallery_width - 24, gallery_height - 24);
        MakeWindowRgn(skip);
        Set_dock(Dock_left | Dock_top, 20);

        // A made-up mouse move at (2, 2), just inside the button, brings up the hot look without
        // the real pointer.
        m_hot.SendMessageA(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        // Held down as by the mouse; the next line latches its button through SetPressState
        // instead, so the two can be compared.
        m_pushed.SetState(TRUE);
        m_latched.SetPressState(true);
        m_disabled.EnableWindow(FALSE);
        m_disabled_plain.EnableWindow(FALSE);
        m_shifted.SetState(TRUE);
        // Its template size is only 10 by 8 units with no text, so the room for this text comes
        // from the control's own growing.
        m_grown.SetText("This static grew to fit a longer text");

        // The range goes first, since a trackbar keeps its position within the range it has at
        // that moment.
        m_slider_low.SetRange(0, 100, TRUE);
        m_slider_low.SetPos(20);
        m_slider_high.SetRange(0, 100, TRUE);
        m_slider_high.SetPos(80);

        m_list.InsertColumn(0, "Name", LVCFMT_CENTER, 120);
        m_list.InsertColumn(1, "Size", LVCFMT_RIGHT, 70);
        const char* rows[][2] = {{"beach.jpg", "2.1 MB"}, {"forest.png", "4.8 MB"}, {"harbour.tif", "11 MB"}};
        for (int i = 0; i < 3; ++i)
        {
            // Inserting creates the row with its first column; the second column can only be set
            // once the row exists.
            m_list.InsertItem(i, rows[i][0]);
            m_list.SetItemText(i, 1, rows[i][1]);
        }
        for (const char* t : {"Resize", "Crop", "Rotate", "Sharpen", "Sepia", "Border"})
            m_list_box.AddString(t);
        // Counted from zero, so this selects "Rotate".
        m_list_box.SetCurSel(2);

        m_tab.SetTabImageResource("tab_face");
        m_tab.InsertItem(0, "Photos");
        m_tab.InsertItem(1, "Filters");
        m_tab.InsertItem(2, "Output");

        m_tree.SetIndent(16);
        // A null parent makes a top-level item, and the returned item serves as parent for the
        // next ones. Only the top-level items get a background image.
        CTreeItem* annotate = m_tree.AddTreeItem("Annotate", nullptr, "tree_closed", "tree_open", "tree_back");
        m_tree.AddTreeItem("Text", annotate, "tree_closed", "tree_open", nullptr);
        m_tree.AddTreeItem("Date", annotate, "tree_closed", "tree_open", nullptr);
        CTreeItem* effects = m_tree.AddTreeItem("Effects", nullptr, "tree_closed", "tree_open", "tree_back");
        m_tree.AddTreeItem("Sepia", effects, "tree_closed", "tree_open", nullptr);
        // Expanded after its children were added, as an item without children has nothing to open.
        // "Effects" is selected but stays closed, so the tree shows both the open and the closed
        // image.
        m_tree.Expand(annotate->GetHTREEITEM(), TVE_EXPAND);
        m_tree.SelectItem(effects->GetHTREEITEM());

        // The colour table starts with an empty entry for the default colour, so \cf1 means the
        // red that follows it.
        m_rich.SetRTF("{\\rtf1\\ansi{\\colortbl ;\\red200\\green40\\blue40;}A {\\b rich} {\\i edit} with "
                      "{\\cf1 colour}\\par and a second paragraph.}");

        m_plain_list.InsertColumn(0, "Plain list", LVCFMT_LEFT, 110);
        m_plain_list.InsertItem(0, "see-through");

        m_tray_button.SetImageResource("button_normal", true);
        m_tray_button.SetForgroundResource("tray_icon");
        // The dialog keeps the menu: the tray icon is given the handle, and the destructor below
        // destroys it.
        m_tray_menu = CreatePopupMenu();
        AppendMenuA(m_tray_menu, MF_STRING, tray_open, "Open gallery");
        AppendMenuA(m_tray_menu, MF_STRING, tray_pause, "Pause");
        AppendMenuA(m_tray_menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(m_tray_menu, MF_STRING, tray_exit, "Exit");
        // State 0 is added before Show_icon asks for it by that number.
        m_tray.Add_state(0, m_tray_icon_file.c_str(), "Skinned controls gallery");
        m_tray.Set_context_menu(m_tray_menu, m_hWnd);
        m_tray.Set_callback(this);
        m_tray.Show_icon(0, "Gallery", "A balloon, where a tray shows it");
        // Looks for this dialog's icon among all known ones, by its window, to learn whether a
        // tray took it. The search comes after Show_icon, and its result decides only the text
        // beside the button; the button works either way.
        bool in_tray = false;
        for (const SNotifyIconState& icon : Ui_notify_icons())
            in_tray = in_tray || (icon.hwnd == m_tray.Get_hwnd() && icon.in_tray);
        m_tray_state.SetText(in_tray ? "The tray shows the icon; the button opens the same menu"
                                     : "No system tray here: the button stands in for the tray icon");
        return result;
    }

    ~CGalleryDialog() override { DestroyMenu(m_tray_menu); }

    // What a click on the tray icon does: the tray's own window gets the click message.
    void OnTrayButton()
    {
        ::SendMessageA(m_tray.Get_hwnd(), CNotifyIcon::callback_message, 1, WM_RBUTTONDOWN);
    }
    // The callback interface asks for these two; the gallery has nothing to do on either event.
    void State_changed(int, int) override {}
    void Mouse_event(unsigned int) override {}

    DECLARE_MESSAGE_MAP()

private:
    // The gallery's own skin holds no welcome_background, so that name is found only when another
    // loaded skin brings it. Both names are literals, so the pointer stays good.
    static const char* background() { return image_name("welcome_background", "gallery_background"); }

    CUIStatic m_title, m_left, m_centre, m_right, m_grown, m_captions[5];
    CUIButton m_normal, m_pushed, m_latched, m_disabled, m_disabled_plain, m_shifted, m_foreground;
    CStayingHotButton m_hot;
    CUIEdit m_edit, m_edit_readonly;
    CUISliderCtrl m_slider_low, m_slider_high;
    CUIListCtrl m_list;
    CWashedListBox m_list_box;
    CUITabCtrl m_tab;
    CDarkTextTree m_tree;
    CUIRichEditCtrl m_rich;
    CUIList m_plain_list;
    CUIButton m_tray_button;
    CUIStatic m_tray_state;
    // Kept as a copy because the icon is loaded in OnInitDialog, after the constructor has
    // returned.
    std::string m_tray_icon_file;
    CNotifyIcon m_tray;
    HMENU m_tray_menu = nullptr;  // owned
};
BEGIN_MESSAGE_MAP(CGalleryDialog, CUIDialogBase)
    ON_BN_CLICKED(id_tray, OnTrayButton)
END_MESSAGE_MAP()
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Ui_startup();
    std::string extra_skin, shot;
    // Any argument that is not --skin with its value is taken as the screenshot's file name, and
    // the last one counts.
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        if (arg == "--skin" && i + 1 < argc)
            extra_skin = argv[++i];
        else
            shot = arg;
    }
    // Declared in main's outer scope so that its temporary folder is still there for the dialog,
    // which reads the tray icon's file from it.
    CGallerySkin skin;
    // The own skin is always loaded, as it holds the names that image_name falls back on. The
    // extra one comes on top of it, and both before the dialog is made.
    if (!skin.Write() || !load_skin(skin.Description()))
        return 2;
    if (!extra_skin.empty() && !load_skin(std::filesystem::absolute(extra_skin).string()))
        return 2;

    int result = 0;
    {
        // The inner block destroys the dialog and its controls before Ui_shutdown.
        CGalleryDialog dialog(skin.File("tray_icon.png"));
        // Both timers are set before Do_modal blocks and fire inside its loop. The menu gets 700
        // ms, from 800 to 1500, to open and paint before the picture is taken.
        if (!shot.empty())
        {
            QString file = QString::fromStdString(shot);
            // The tray menu opens from its stand-in, under the cursor, before the shot.
            QTimer::singleShot(800, [&dialog] {
                if (CWnd* button = dialog.GetDlgItem(id_tray))
                {
                    CRect r;
                    button->GetWindowRect(r);
                    // Two pixels beyond the button's lower right corner, so that the menu opens
                    // next to the button and does not cover it.
                    QCursor::setPos(r.right + 2, r.bottom + 2);
                }
                dialog.OnTrayButton();
            });
            // The file name is captured by value, as the local is gone by the time the timer
            // fires. The dialog outlives Do_modal and can be captured by reference.
            QTimer::singleShot(1500, [&dialog, file] {
                QScreen* screen = QGuiApplication::primaryScreen();
                bool saved = screen && screen->grabWindow(0).save(file);
                // Closed only after the grab, so that the menu is in the picture, and before the
                // dialog ends.
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                // The dialog's result carries the outcome of the save back through Do_modal to the
                // exit code.
                dialog.EndDialog(saved ? IDOK : IDABORT);
            });
        }
        result = dialog.Do_modal();
    }
    Ui_shutdown();
    // Without a screenshot the way the dialog was closed does not matter. With one, 0 means that
    // it was saved and 1 that it was not; 2, above, stands for a skin that could not be written or
    // loaded.
    return shot.empty() ? 0 : (result == IDOK ? 0 : 1);
}
