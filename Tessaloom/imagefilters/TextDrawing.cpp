#include "Tessaloom/imagefilters/TextDrawing.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include <Magick++/Drawable.h>
#include <Magick++/Image.h>
#include <Magick++/TypeMetric.h>

#include "Tessaloom/formats/StringEscaper.h"
#include "Tessaloom/formats/StringEscaperGroup.h"
#include "Tessaloom/formats/Utility.h"

namespace
{
// A face's own font and its fallback order, as fontconfig sorts the installed fonts for it.
struct SFaceFonts
{
    struct SFont
    {
        std::string file;
        FcCharSet* charset;  // owned by the sorted set below
    };
    std::string primary;
    std::vector<SFont> fallbacks;  // the primary first
    std::unique_ptr<FcFontSet, void (*)(FcFontSet*)> sorted{nullptr, &FcFontSetDestroy};
};

// Faces resolve once per process: every photo of a run asks for the same few.
class CFontResolverState
{
public:
    static CFontResolverState& Instance()
    {
        static CFontResolverState* state = new CFontResolverState;  // lives to the end: workers may draw at exit
        return *state;
    }

    const SFaceFonts& Fonts(const std::string& face_name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_faces.find(face_name);
        if (it != m_faces.end())
            return *it->second;
        auto fonts = std::make_unique<SFaceFonts>();
        resolve(face_name, *fonts);
        return *m_faces.emplace(face_name, std::move(fonts)).first->second;
    }

private:
    CFontResolverState() { FcInit(); }

    static FcPattern* pattern_for(const std::string& family)
    {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        return pattern;
    }

    static bool has_family(FcPattern* font, const std::string& family)
    {
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (strcasecmp(reinterpret_cast<const char*>(name), family.c_str()) == 0)
                return true;
        return false;
    }

    // The face as written when a font has exactly that family (a family may hold a '-'),
    // else with every '-' read as a space, which fontconfig's aliases complete ("Arial").
    static void resolve(const std::string& face_name, SFaceFonts& out)
    {
        std::string spaced = face_name;
        std::replace(spaced.begin(), spaced.end(), '-', ' ');
        std::string family = spaced;
        if (spaced != face_name)
        {
            FcPattern* pattern = pattern_for(face_name);
            FcResult result;
            FcPattern* match = FcFontMatch(nullptr, pattern, &result);
            if (match && has_family(match, face_name))
                family = face_name;
            if (match)
                FcPatternDestroy(match);
            FcPatternDestroy(pattern);
        }
        FcPattern* pattern = pattern_for(family);
        FcResult result;
        out.sorted.reset(FcFontSort(nullptr, pattern, FcTrue, nullptr, &result));
        FcPatternDestroy(pattern);
        if (!out.sorted)
            return;
        for (int i = 0; i < out.sorted->nfont; ++i)
        {
            FcPattern* font = out.sorted->fonts[i];
            FcChar8* file = nullptr;
            FcCharSet* charset = nullptr;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            // ImageMagick draws the first face of a collection only.
            if (index != 0 || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            out.fallbacks.push_back({reinterpret_cast<const char*>(file), charset});
        }
        if (!out.fallbacks.empty())
            out.primary = out.fallbacks.front().file;
    }

    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<SFaceFonts>> m_faces;
};

// The code point that starts at text[i] and the length of its sequence; a byte that starts
// no valid sequence stands for itself (length 1) so that no byte is ever dropped.
char32_t next_code_point(const std::string& text, size_t i, size_t& length)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size())
    {
        length = 1;
        return lead;
    }
    char32_t code = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k)
    {
        if ((byte(i + k) & 0xC0) != 0x80)
        {
            length = 1;
            return lead;
        }
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    length = n;
    return code;
}

// The font that draws the character: the primary when it has it, else the first of the
// fallback order that does, else the primary (which then shows its missing-glyph box).
const std::string& font_for(const SFaceFonts& fonts, char32_t code)
{
    for (const SFaceFonts::SFont& font : fonts.fallbacks)
        if (FcCharSetHasChar(font.charset, code))
            return font.file;
    return fonts.primary;
}

void measure(Magick::Image& image, const std::string& font_file, const std::string& text, Magick::TypeMetric& metric)
{
    if (!font_file.empty())
        image.font(font_file);
    image.fontTypeMetrics(text, &metric);
}
}  // namespace

std::string Resolve_font_file(const std::string& face_name)
{
    return CFontResolverState::Instance().Fonts(face_name).primary;
}

CTextLine CTextLine::Measure(Magick::Image& image, const std::string& face_name, double point_size,
                             const std::string& utf8_line)
{
    const SFaceFonts& fonts = CFontResolverState::Instance().Fonts(face_name);
    image.fontPointsize(point_size);

    CTextLine line;
    for (size_t i = 0; i < utf8_line.size();)
    {
        size_t length = 0;
        const char32_t code = next_code_point(utf8_line, i, length);
        // Spaces and controls go with the run before them: every font has them.
        const std::string& file = (code <= 0x20 && !line.runs.empty()) ? line.runs.back().font_file : font_for(fonts, code);
        if (line.runs.empty() || line.runs.back().font_file != file)
            line.runs.push_back({file, std::string(), 0});
        line.runs.back().text.append(utf8_line, i, length);
        i += length;
    }

    Magick::TypeMetric metric;
    measure(image, fonts.primary, "", metric);
    line.height = metric.textHeight();
    line.ascent = metric.ascent();
    line.descent = metric.descent();
    for (SRun& run : line.runs)
    {
        measure(image, run.font_file, run.text, metric);
        run.x = line.width;
        line.width += metric.textWidth();
        line.height = std::max(line.height, metric.textHeight());
        line.ascent = std::max(line.ascent, metric.ascent());
        line.descent = std::min(line.descent, metric.descent());
    }
    if (!fonts.primary.empty())
        image.font(fonts.primary);
    return line;
}

void CTextLine::Append_drawables(std::list<Magick::Drawable>& drawables, double x, double y) const
{
    for (const SRun& run : runs)
    {
        if (!run.font_file.empty())
            drawables.push_back(Magick::DrawableFont(run.font_file));
        drawables.push_back(Magick::DrawableText(x + run.x, y, run.text, "UTF-8"));
    }
}

void Set_annotation_colours(Magick::Image& image, unsigned colour, unsigned char opacity)
{
    const unsigned with_opacity = (colour & 0xFFFFFFu) | (static_cast<unsigned>(opacity) << 24);
    image.strokeColor(Color_from_rgba(static_cast<unsigned>(opacity) << 24));
    image.strokeAntiAlias(true);
    image.fillColor(Color_from_rgba(with_opacity));
    image.strokeWidth(1);
}

void Add_annotation_keywords(CStringEscaperGroup& group)
{
    group.Add_escaper(new CStringEscaperCopyrightSign);
    group.Add_escaper(new CStringEscaperFilenameWithoutExtension);
    group.Add_escaper(new CStringEscaperExtension);
    group.Add_escaper(new CStringEscaperFolder);
    group.Add_escaper(new CStringEscaperPath);
}
