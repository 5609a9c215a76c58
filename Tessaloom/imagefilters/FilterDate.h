// The date filter: the source file's modification time, or the time of processing, in a
// chosen format at one of six places with a 5 % margin.
#pragma once

#include "Tessaloom/imagefilters/AnnotationFilter.h"
#include "Tessaloom/imagefilters/DateDrawing.h"

class CFilterDate : public CAnnotationFilter
{
public:
    static constexpr int group = 0;
    static constexpr const char* key = "date";

    explicit CFilterDate(CFilterType* type);
    void Apply(Magick::Image& image) override;

    // The panel's settings as Apply uses them, read with window messages; a list without a
    // selection counts as its first entry (transparency: medium).
    SDateSettings Get_settings() const;

protected:
    DECLARE_MESSAGE_MAP()
};

class CFilterTypeDate final : public CFilterTypeOf<CFilterDate>
{
};
