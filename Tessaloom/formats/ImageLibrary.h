// Start-up of the image library that loads, filters and writes photos.
#pragma once

// Points ImageMagick at the configuration shipped in the executable's folder ("magick":
// security policy, resource limits, font map) and initialises it. Runs once per process,
// before the first image is touched; later calls do nothing.
void Initialize_image_library();
