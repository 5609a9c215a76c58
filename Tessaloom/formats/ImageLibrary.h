// Start-up of the image library that loads, filters and writes photos.
#pragma once

#include <string>

// Points ImageMagick at the configuration shipped in the executable's folder ("magick":
// security policy, resource limits, font map) and initialises it. Runs once per process,
// before the first image is touched; later calls do nothing.
void Initialize_image_library();

// Lifts the policy's refusal of the PostScript and PDF family for the rest of the process:
// only once the plug-in's interpreter is present (it always runs in its safe mode).
void Allow_postscript_family();

// Whether the format (ImageMagick's name of it) is drawn by the PostScript interpreter: its
// size is known only once drawn, not from a header.
bool Is_postscript_family(const std::string& format);
