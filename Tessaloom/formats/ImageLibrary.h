// Start-up of the image library that loads, filters and writes photos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Points ImageMagick at the configuration shipped in the executable's folder ("magick":
// security policy, resource limits, font map) and initialises it. Runs once per process,
// before the first image is touched; later calls do nothing.
void Initialize_image_library();

// Keeps what the image library may put of its pixels on disk (for images it cannot hold in
// memory) within the policy's bound and within the free space of its temporary folder, as it
// is now, so that processing cannot fill that disk: an image that needs more is refused.
void Bound_disk_cache();
// The memory the image library holds for the pixels of an image of that size.
uint64_t Image_bytes(size_t columns, size_t rows);

// While it lives, the image library keeps the pixels of all its images together within total
// bytes of memory, and an image of more than per_image bytes out of memory: what does not fit
// goes to its bounded disk cache, read and written there, never mapped into memory. Lowers the
// library's limits only; puts back the ones it found when it goes.
class CImageLibraryMemoryBound
{
public:
    CImageLibraryMemoryBound(uint64_t total, uint64_t per_image);
    ~CImageLibraryMemoryBound();
    CImageLibraryMemoryBound(const CImageLibraryMemoryBound&) = delete;
    CImageLibraryMemoryBound& operator=(const CImageLibraryMemoryBound&) = delete;

private:
    uint64_t m_memory;
    uint64_t m_map;
    uint64_t m_area;
};

// The folder the image library puts its temporary files in.
std::string Get_image_library_temporary_folder();

// Lifts the policy's refusal of the PostScript and PDF family for the rest of the process:
// only once the plug-in's interpreter is present (it always runs in its safe mode).
void Allow_postscript_family();

// Whether the format (ImageMagick's name of it) is drawn by the PostScript interpreter: its
// size is known only once drawn, not from a header.
bool Is_postscript_family(const std::string& format);
