// The comment filter: a block of text, possibly several lines with keywords for the source
// file, centred on a point given in percent of the photo's width and height.
#pragma once

#include "Tessaloom/imagefilters/AnnotationFilter.h"
#include "Tessaloom/imagefilters/CommentDrawing.h"

class CFilterComment : public CAnnotationFilter
{
public:
    static constexpr int group = 0;
    static constexpr const char* key = "comment";

    explicit CFilterComment(CFilterType* type);
    void Apply(Magick::Image& image) override;
    void Update_labels() override;

    // The panel's settings as Apply uses them, read with window messages.
    SCommentSettings Get_settings() const;

    void On_placement_changed();

protected:
    DECLARE_MESSAGE_MAP()
};

class CFilterTypeComment final : public CFilterTypeOf<CFilterComment>
{
};
