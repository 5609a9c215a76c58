// Small helpers shared by the file types, the loaders, the naming keywords, the filters and
// the wizard: cutting paths, changing case, colours from packed values, preview bitmaps and
// the two folders the application uses.
#pragma once

#include <cstdint>
#include <string>

class CImage;
namespace Magick
{
class Color;
class Image;
}

// Everything before the last '/' or '\', whichever stands later; "" when there is none.
std::string Get_directory(const char* path);
// Everything after the last '.' of the file name (never of a folder), case unchanged;
// "" when the file name has no dot.
std::string Get_extension(const char* path);
// Every byte through tolower / toupper of the current character-type locale.
std::string To_lower(const char* text);
std::string To_upper(const char* text);
// Red in bits 0-7, green 8-15, blue 16-23, opacity 24-31 (0 opaque, 255 transparent).
Magick::Color Color_from_rgba(unsigned packed);

// A 32-bit bitmap of the image for the preview pictures, owned by the caller; null for an
// image without pixels. Turns the image into true colour first, so the caller must own it.
CImage* Create_preview_bitmap(Magick::Image& image);
// The user's application-data folder with "Tessaloom" below it, created when missing; the
// executable's folder when the desktop names none.
std::string Get_app_data_folder();
// The user's pictures folder, created when missing; "" when the desktop names none.
std::string Get_my_pictures_folder();
// Makes the executable's folder the process's current directory again, as it must be after
// every file or folder dialog: relative data paths and outside programs rely on it.
void Restore_working_directory();
// folder + "/" + name, without doubling a separator that ends the folder.
std::string Join_path(const std::string& folder, const std::string& name);
// Whether the path names a plain file, itself or through links: what a photo can be read from
// (not a folder, pipe, socket or device).
bool Is_regular_file(const std::string& path);
// The memory this process may use: the machine's, or its control group's limit when lower.
uint64_t Get_machine_memory();
// What this process holds in memory now: its resident pages.
uint64_t Get_resident_memory();
// What a batch run of that many jobs keeps back of the memory, beyond what the process held
// when it started, for what it holds beside the photos while they are processed: its windows
// and log, the allocator's spare memory (some for each job's thread), the image library's
// caches and coders, the jobs' stacks.
uint64_t Run_memory_reserve(unsigned jobs);
// The memory a batch run of that many jobs shares among its photos: the process's
// (Get_machine_memory) less what it holds now and the run's reserve; 0 when none is left.
uint64_t Get_run_memory(unsigned jobs);
// For tests: the memory Get_machine_memory gives; 0 for the machine's own again.
void Set_machine_memory_for_tests(uint64_t bytes);
// The lowest memory limit of the process's own control group and of the groups above it, as
// the list of its groups (/proc/self/cgroup) names them below the groups' file system
// (/sys/fs/cgroup); 0 when none sets one.
uint64_t Control_group_memory_limit(const std::string& group_list, const std::string& groups_root);
// Writes the bytes to a new file beside the path and renames it over the path: the old file
// stays whole unless the new one was written completely. False on any failure.
bool Write_file_replacing(const std::string& path, const char* data, size_t size);
