#include "Tessaloom/imagefilters/FilterWatermarkImage.h"

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cmath>

#include <Magick++/Image.h>
#include <magick/resource_.h>

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/Quantum.h"
#include "Tessaloom/resources/AnnotationPanels.h"
#include "Tessaloom/wizard/PallworthManager.h"
#include "libzorvel/Utilities/System.h"
#include "platform/ui/CommonDialogs.h"

void Watermark_scaled_size(size_t columns, size_t rows, int scale, size_t& out_columns, size_t& out_rows)
{
    double s = std::clamp(scale, 1, 32767) / 100.0;
    const double max_width = static_cast<double>(MagickCore::GetMagickResourceLimit(MagickCore::WidthResource));
    const double max_height = static_cast<double>(MagickCore::GetMagickResourceLimit(MagickCore::HeightResource));
    const double max_area = static_cast<double>(MagickCore::GetMagickResourceLimit(MagickCore::AreaResource));
    const double w = static_cast<double>(columns), h = static_cast<double>(rows);
    // Leave room for the turn, which can enlarge the picture by up to its diagonal.
    s = std::min({s, max_width / (w + h), max_height / (w + h), std::sqrt(max_area / ((w + h) * (w + h)))});
    out_columns = std::max<size_t>(1, static_cast<size_t>(w * s));
    out_rows = std::max<size_t>(1, static_cast<size_t>(h * s));
}

void Overlay_watermark_image(Magick::Image& photo, Magick::Image& picture, const SWatermarkImageSettings& settings)
{
    if (!picture.isValid() || picture.columns() == 0 || picture.rows() == 0)
        return;

    const int transparency = std::clamp(settings.transparency, 0, 100);
    if (transparency > 0)
    {
        const float keep = 1 - static_cast<float>(transparency) / 100;
        picture.matte(true);
        picture.modifyImage();
        const size_t count = picture.columns() * picture.rows();
        Magick::PixelPacket* pixels = picture.getPixels(0, 0, picture.columns(), picture.rows());
        for (size_t i = 0; pixels && i < count; ++i)
        {
            const unsigned alpha = quantum_max - pixels[i].opacity;
            pixels[i].opacity = static_cast<Magick::Quantum>(quantum_max - static_cast<unsigned>(static_cast<float>(alpha) * keep));
        }
        picture.syncPixels();
    }

    size_t columns = 0, rows = 0;
    Watermark_scaled_size(picture.columns(), picture.rows(), settings.scale, columns, rows);
    picture.scale(Magick::Geometry(columns, rows));

    picture.backgroundColor(Magick::Color(0, 0, 0, quantum_max));
    picture.rotate(std::clamp(settings.rotation, -359, 359));

    const long ww = static_cast<long>(picture.columns()), wh = static_cast<long>(picture.rows());
    const long w = static_cast<long>(photo.columns()), h = static_cast<long>(photo.rows());
    const long dx = settings.delta_x, dy = settings.delta_y;
    long x = 0, y = 0;
    switch (Placement_column(settings.placement))
    {
    case 0: x = dx; break;
    case 1: x = static_cast<long>(std::floor((w - ww) / 2.0)) + dx; break;
    default: x = w - dx - ww; break;
    }
    switch (Placement_row(settings.placement))
    {
    case 0: y = dy; break;
    case 1: y = static_cast<long>(std::floor((h - wh) / 2.0)) + dy; break;
    default: y = h - dy - wh; break;
    }

    // Composited directly: the drawing primitive would encode the picture into its script
    // and resample it, blurring one row beyond the picture's edge.
    photo.composite(picture, static_cast<ssize_t>(x), static_cast<ssize_t>(y), Magick::OverCompositeOp);
}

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
    s.placement = std::max(0, Get_setting(placement));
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
    if (path.empty())
        return picture;
    CPallworthManager::Instance().CreateLoader(path.c_str()).Load(picture, path.c_str());
    return picture;
}

void CFilterWatermarkImage::Apply(Magick::Image& image)
{
    Magick::Image picture = Load_picture();
    Overlay_watermark_image(image, picture, Get_settings());
}

// The scale goes by its up-down's position; the other settings by their texts.
void CFilterWatermarkImage::Copy_extra_to(CFilter& copy) const
{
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
    std::filesystem::current_path(CSystem::GetWorkingDirectory(), ignored);
    if (result != IDOK)
        return;
    Set_edit_text(IDC_WATERMARK_EDIT_IMAGE_PATH, dialog.GetPathName());
    On_setting_changed();
}
