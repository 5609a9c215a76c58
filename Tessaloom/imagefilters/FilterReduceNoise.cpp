/*
 * Runs one of two noise filters of the library over the photo. The selected index of the panel's
 * list is the sole setting, and Apply picks the filter from it.
 */
#include "Tessaloom/imagefilters/FilterReduceNoise.h"

#include <Magick++/Image.h>

#include "Tessaloom/resources/AdjustmentPanels.h"

namespace
{
enum : size_t { algorithm };
// Must match the order of the list's texts below, where enhance comes first; any other index runs
// despeckle.
constexpr int algorithm_enhance = 0;

const SFilterSetting settings[] = {
    {ESettingControl::combo, IDC_LIST, "algorithm", 0, 0, 0},
};

const SFilterText texts[] = {
    {IDC_ALGORITHM_STATIC, "static_algorithm"},
    {IDC_LIST, "combobox_enhance", true},
    {IDC_LIST, "combobox_despeckle", true},
};
}  // namespace

BEGIN_MESSAGE_MAP(CFilterReduceNoise, CFilter)
    ON_CBN_SELCHANGE(IDC_LIST, On_setting_changed)
END_MESSAGE_MAP()

CFilterReduceNoise::CFilterReduceNoise(CFilterType* type)
    : CFilter(type, IDD_FILTER_REDUCE_NOISE, Table(settings), Table(texts))
{
    Bind(IDC_LIST, m_algorithm);
    Create_panel();
}

void CFilterReduceNoise::Apply(Magick::Image& image)
{
    if (Get_setting(algorithm) == algorithm_enhance)
        image.enhance();
    else
        image.despeckle();
}
