#include "Tessaloom/imagefilters/ReducedLoad.h"

#include <algorithm>

#include "Tessaloom/formats/ImageEncoder.h"
#include "Tessaloom/formats/ImageLibrary.h"
#include "Tessaloom/imagefilters/Filter.h"

SReducedLoad Load_for_chain(CImageLoader& loader, const char* path, CFilter* first, Magick::Image& image)
{
    SReducedLoad reduced;
    if (!first)
    {
        loader.Load(image, path);
        return reduced;
    }
    size_t own_columns = 0, own_rows = 0, columns = 0, rows = 0;
    loader.Load_reduced(image, path, [&](size_t photo_columns, size_t photo_rows, size_t& needed_columns, size_t& needed_rows) {
        own_columns = photo_columns;
        own_rows = photo_rows;
        if (!first->Get_reduced_size(photo_columns, photo_rows, columns, rows))
            return false;
        needed_columns = columns;
        needed_rows = rows;
        return true;
    });
    // Loaded whole after all (or not at all): the chain runs as usual.
    if (columns == 0 || image.columns() == 0 || (image.columns() == own_columns && image.rows() == own_rows))
        return reduced;
    // A decoder that gave less than was needed would make the filter enlarge: load it whole.
    if (image.columns() < columns || image.rows() < rows)
    {
        loader.Load(image, path);
        return reduced;
    }
    reduced.columns = columns;
    reduced.rows = rows;
    return reduced;
}

uint64_t Chain_peak_bytes(const std::vector<CFilter*>& chain, size_t columns, size_t rows,
                          const std::string& extension)
{
    uint64_t peak = 0;
    for (CFilter* filter : chain)
    {
        peak = std::max(peak, Image_bytes(columns, rows) + filter->Get_working_bytes(columns, rows));
        filter->Get_output_size(columns, rows);
    }
    return std::max(peak, Image_bytes(columns, rows) + Encoder_working_bytes(extension, columns, rows));
}
