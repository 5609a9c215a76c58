/*
 * Adds noise of one kind to photos, chosen from a list. Each entry carries the library's noise
 * type as item data, which Apply reads back, so the list's index never has to equal the library's
 * value.
 */
#include "Tessaloom/imagefilters/FilterNoise.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { noise_type };

// The library's noise type of each entry, in list order.
const MagickCore::NoiseType noise_types[] = {MagickCore::GaussianNoise, MagickCore::MultiplicativeGaussianNoise,
                                             MagickCore::ImpulseNoise, MagickCore::LaplacianNoise, MagickCore::PoissonNoise};

// The default 4 is the index of the last entry, Poisson, the same type that Apply falls back to.
const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_LIST, "noise_type", 0, 0, 4},
};

const SFilterText texts[] = {
    {IDC_NOISE_TYPE_STATIC, "static_noise_type"},
    {IDC_LIST, "combo_gaussian", true},
    {IDC_LIST, "combo_multiplicative_gaussian", true},
    {IDC_LIST, "combo_impuse", true},
    {IDC_LIST, "combo_laplacian", true},
    {IDC_LIST, "combo_poisson", true},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterNoise, CFilter)
    ON_CBN_SELCHANGE(IDC_LIST, On_setting_changed)
END_MESSAGE_MAP()

CFilterNoise::CFilterNoise(CFilterType* type) : CFilter(type, IDD_FILTER_NOISE, Table(settings), Table(texts))
{
    Bind(IDC_LIST, m_noise_type);
    Create_panel();
    // Needs the entries to exist, hence after Create_panel; the combo rows in texts must follow
    // the order of noise_types.
    for (int entry = 0; entry < static_cast<int>(std::size(noise_types)); ++entry)
        m_noise_type.SetItemData(entry, static_cast<DWORD_PTR>(noise_types[entry]));
}

void CFilterNoise::Apply(Magick::Image& image)
{
    image.addNoise(static_cast<MagickCore::NoiseType>(Get_selected_datum(noise_type, MagickCore::PoissonNoise)));
}
