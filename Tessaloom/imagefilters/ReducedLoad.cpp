#include "Tessaloom/imagefilters/ReducedLoad.h"

#include <algorithm>

#include "Tessaloom/formats/CoderMemory.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"

namespace
{
// What the photo's own size and the size the first filter gives it were, once asked.
struct SChainStart
{
    size_t own_columns = 0;
    size_t own_rows = 0;
    SReducedLoad first;
};

SReducedLoad load_for_chain(CImageLoader& loader, const char* path, CFilter* first, Magick::Image& image,
                            SChainStart& start)
{
    if (!first)
    {
        loader.Load(image, path);
        return SReducedLoad();
    }
    loader.Load_reduced(image, path, [&](size_t photo_columns, size_t photo_rows, size_t& needed_columns, size_t& needed_rows) {
        start.own_columns = photo_columns;
        start.own_rows = photo_rows;
        if (!first->Get_reduced_size(photo_columns, photo_rows, start.first.columns, start.first.rows))
        {
            start.first = SReducedLoad();
            return false;
        }
        needed_columns = start.first.columns;
        needed_rows = start.first.rows;
        return true;
    });
    const SReducedLoad& reduced = start.first;
    // Loaded whole after all (or not at all): the chain runs as usual.
    if (!reduced.Is_reduced() || image.columns() == 0 ||
        (image.columns() == start.own_columns && image.rows() == start.own_rows))
        return SReducedLoad();
    // A decoder that gave less than was needed would make the filter enlarge: load it whole.
    if (image.columns() < reduced.columns || image.rows() < reduced.rows)
    {
        loader.Load(image, path);
        return SReducedLoad();
    }
    return reduced;
}

// Whichever holds more.
SMemoryPeak larger(const SMemoryPeak& a, const SMemoryPeak& b)
{
    return a.bytes >= b.bytes ? a : b;
}

// The image given and the one made: the larger of the two sizes.
SMemoryPeak step_peak(uint64_t bytes, size_t columns, size_t rows, size_t made_columns, size_t made_rows)
{
    const bool made_larger = static_cast<uint64_t>(made_columns) * made_rows > static_cast<uint64_t>(columns) * rows;
    return {bytes, made_larger ? made_columns : columns, made_larger ? made_rows : rows};
}
}

SReducedLoad Load_for_chain(CImageLoader& loader, const char* path, CFilter* first, Magick::Image& image)
{
    SChainStart start;
    return load_for_chain(loader, path, first, image, start);
}

SReducedLoad Load_for_chain(CImageLoader& loader, const char* path, const std::vector<CFilter*>& chain,
                            const std::string& extension, Magick::Image& image)
{
    SChainStart start;
    loader.GetCore()->Set_chain_peak([&](size_t columns, size_t rows) {
        // Decoded smaller than the photo: the first filter only scales it to the size it gives.
        const SReducedLoad& first = start.first;
        if (!first.Is_reduced() || (columns == start.own_columns && rows == start.own_rows))
            return Chain_peak(chain, 0, columns, rows, extension);
        const SMemoryPeak scale = step_peak(Image_bytes(columns, rows) + Image_bytes(first.columns, first.rows), columns,
                                            rows, first.columns, first.rows);
        return larger(scale, Chain_peak(chain, 1, first.columns, first.rows, extension));
    });
    const SReducedLoad reduced = load_for_chain(loader, path, chain.empty() ? nullptr : chain.front(), image, start);
    loader.GetCore()->Set_chain_peak(nullptr);
    return reduced;
}

SMemoryPeak Chain_peak(const std::vector<CFilter*>& chain, size_t from, size_t columns, size_t rows,
                       const std::string& extension)
{
    SMemoryPeak peak;
    for (size_t i = from; i < chain.size(); ++i)
    {
        size_t made_columns = columns, made_rows = rows;
        chain[i]->Get_output_size(made_columns, made_rows);
        peak = larger(peak, step_peak(Image_bytes(columns, rows) + chain[i]->Get_working_bytes(columns, rows), columns,
                                      rows, made_columns, made_rows));
        columns = made_columns;
        rows = made_rows;
    }
    return larger(peak, {Image_bytes(columns, rows) + Encoder_working_bytes(extension, columns, rows), columns, rows});
}
