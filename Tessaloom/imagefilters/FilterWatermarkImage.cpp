/*
 * Lays a picture from disk over a photo, as the annotation panel's fields direct. Apply loads the
 * picture, collects the fields into one settings struct with Get_settings and leaves the drawing
 * to Overlay_watermark_image. On_browse fills the path field that Load_picture reads. Scale,
 * rotation and transparency are read from the up-down controls, while the offsets are read from
 * their edit texts.
 */
#include "Tessaloom/imagefilters/FilterWatermarkImage.h"

#include <algorithm>
#include <filesystem>
#include <cstdlib>

#include <Magick++/Image.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/resources/AnnotationPanels.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/System.h"
#include "platform/ui/CommonDialogs.h"

namespace
{
enum : size_t { placement };

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_COMBO_PLACEMENT, "placement", 0, 0, 8},
};

const SFilterEditSetting edits[] = {
    {IDC_WATERMARK_EDIT_IMAGE_PATH, "image_path", "Samples\\Logo.png"},
    {IDC_EDIT_DELTA_X, "delta_x", "50"},
    {IDC_EDIT_DELTA_Y, "delta_y", "50"},
    {IDC_WATERMARK_EDIT_SCALE, "scale", "100"},
    {IDC_EDIT_ROTATION, "rotation", "0"},
    {IDC_EDIT_TRANSPARENCY, "transparency", "15"},
};

const SFilterText texts[] = {
    {IDC_WATERMARK_STATIC_IMAGE_PATH, "static_image_path"},
    {IDC_WATERMARK_BUTTON_BROWSE, "button_browse"},
    WATERMARK_PLACEMENT_TEXTS,
    {IDC_WATERMARK_STATIC_SCALE, "static_scale"},
};

// UDM_GETPOS returns the position in the low 16 bits and an error flag above them. Going through
// short restores the sign: a rotation of -45 arrives as 65491 and becomes -45 again.
int spin_position(HWND panel, int id)
{
    return static_cast<short>(LOWORD(::SendMessageA(::GetDlgItem(panel, id), UDM_GETPOS, 0, 0)));
}
}  // namespace

BEGIN_MESSAGE_MAP(CFilterWatermarkImage, CAnnotationFilter)
    ON_BN_CLICKED(IDC_WATERMARK_BUTTON_BROWSE, On_browse)
    ON_EN_CHANGE(IDC_WATERMARK_EDIT_IMAGE_PATH, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_DELTA_X, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_DELTA_Y, On_setting_changed)
    ON_EN_CHANGE(IDC_WATERMARK_EDIT_SCALE, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_ROTATION, On_setting_changed)
    ON_EN_CHANGE(IDC_EDIT_TRANSPARENCY, On_setting_changed)
    ON_CBN_SELCHANGE(IDC_COMBO_PLACEMENT, On_setting_changed)
END_MESSAGE_MAP()

CFilterWatermarkImage::CFilterWatermarkImage(CFilterType* type)
    : CAnnotationFilter(type, IDD_FILTER_WATERMARK_IMAGE, Table(settings), Table(texts), {Table(edits)})
{
    Bind(IDC_WATERMARK_BUTTON_BROWSE, m_browse_button);
    // The ranges fit the signed 16 bits that spin_position can return. Scale starts at 1, so the
    // arrows cannot bring it to zero.
    Create_annotation_panel({{IDC_SPIN_DELTA_X, -32768, 32767},
                             {IDC_SPIN_DELTA_Y, -32768, 32767},
                             {IDC_WATERMARK_SPIN_SCALE, 1, 32767},
                             {IDC_SPIN_ROTATION, -359, 359},
                             {IDC_SPIN_TRANSPARENCY, 0, 100}});
    Skin_button(m_browse_button);
}

SWatermarkImageSettings CFilterWatermarkImage::Get_settings() const
{
    SWatermarkImageSettings s;
    // A combo box with nothing chosen gives -1, which becomes the first place.
    s.placement = std::max(0, Get_setting(placement));
    // atoi yields 0 for an empty field or one without a leading number, so such an offset means no
    // shift.
    s.delta_x = atoi(Get_edit_text(IDC_EDIT_DELTA_X).c_str());
    s.delta_y = atoi(Get_edit_text(IDC_EDIT_DELTA_Y).c_str());
    s.scale = spin_position(m_hWnd, IDC_WATERMARK_SPIN_SCALE);
    s.rotation = spin_position(m_hWnd, IDC_SPIN_ROTATION);
    s.transparency = spin_position(m_hWnd, IDC_SPIN_TRANSPARENCY);
    return s;
}

Magick::Image CFilterWatermarkImage::Load_picture() const
{
    const std::string path = Get_edit_text(IDC_WATERMARK_EDIT_IMAGE_PATH);
    Magick::Image picture;
    // With no path, no loader is asked for and the caller gets an empty image.
    if (path.empty())
        return picture;
    CPallworthManager::Instance().CreateLoader(path.c_str()).Load(picture, path.c_str());
    return picture;
}

void CFilterWatermarkImage::Apply(Magick::Image& image)
{
    // The picture is a fresh local for each call, so changes the drawing makes to it do not reach
    // the next photo.
    Magick::Image picture = Load_picture();
    Overlay_watermark_image(image, picture, Get_settings());
}

// The scale goes by its up-down's position; the other settings by their texts.
void CFilterWatermarkImage::Copy_extra_to(CFilter& copy) const
{
    // The base copy goes first so that the position set next has the last word on the scale, which
    // Get_settings reads from the up-down.
    CAnnotationFilter::Copy_extra_to(copy);
    ::SendMessageA(::GetDlgItem(copy.m_hWnd, IDC_WATERMARK_SPIN_SCALE), UDM_SETPOS, 0,
                   MAKELPARAM(static_cast<short>(spin_position(m_hWnd, IDC_WATERMARK_SPIN_SCALE)), 0));
}

void CFilterWatermarkImage::On_browse()
{
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER, CPallworthManager::Instance().Get_open_filter().c_str());
    const INT_PTR result = dialog.DoModal();
    // Whatever the user did, relative paths keep resolving against the executable's folder.
    std::error_code ignored;
    // A file dialog can change the process's current folder. Resetting it before the result is
    // tested covers a cancelled dialog too, and the error code overload keeps a failure from
    // throwing.
    std::filesystem::current_path(CSystem::GetWorkingDirectory(), ignored);
    // Cancelling keeps the old path and reports no change.
    if (result != IDOK)
        return;
    // The path goes in before the change is reported, so whoever responds to the report reads the
    // new one.
    Set_edit_text(IDC_WATERMARK_EDIT_IMAGE_PATH, dialog.GetPathName());
    On_setting_changed();
}
