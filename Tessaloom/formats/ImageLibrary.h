// Start-up of the image library that loads, filters and writes photos.
#pragma once

#include <string>

// Points ImageMagick at the configuration shipped in the executable's folder ("magick":
// security policy, resource limits, font map) and initialises it. Runs once per process,
// before the first image is touched; later calls do nothing.
void Initialize_image_library();

// Keeps what the image library may put of its pixels on disk (for images it cannot hold in
// memory) within the policy's bound and within the free space of its temporary folder, as it
// is now, so that processing cannot fill that disk: an image that needs more is refused.
void Bound_disk_cache();
// The folder the image library puts its temporary files in.
std::string Get_image_library_temporary_folder();

// Lifts the policy's refusal of the PostScript and PDF family for the rest of the process:
// only once the plug-in's interpreter is present (it always runs in its safe mode).
void Allow_postscript_family();

// Whether the format (ImageMagick's name of it) is drawn by the PostScript interpreter: its
// size is known only once drawn, not from a header.
bool Is_postscript_family(const std::string& format);
