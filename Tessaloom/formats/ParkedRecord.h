// The record a temporary folder writes before it parks a file (CTemporaryFolder): what the run
// wrote, and a source it moves aside to be deleted. A later run's clean-up acts on it, and the
// folder may come back written by anyone (a card, an archive, a synced folder), so the record
// carries an HMAC-SHA256 of its text and its folder's name under the user's own key
// (RecordKey.h): only a record that checks was written by this user's application for that
// folder. Older builds' records carry none.
//
// The text: a head line, "record <its own inode>", a line per written file (inode, size,
// modification time, digest, name), at most one source line (size, digest or "-", its folder
// as seen from the output's and as a full path, its name, its aside's name), "end", then
// "mac <digest>". Texts are written as their length, a space and their bytes.
#pragma once

#include <sys/types.h>

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using FRecordDigest = std::array<unsigned char, 32>;
using FRecordKey = std::array<unsigned char, 32>;

// A file as written: what tells it from any file that takes its name later.
struct SParkedFile
{
    std::string name;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool digested = false;
    FRecordDigest digest{};  // SHA-256 of its bytes, taken once it is recorded
};

// A source moved aside to be deleted: its folder as seen from the output's and as a full path
// (a moved output folder, or a disk mounted elsewhere, may leave only one of them leading to
// it), its name and its aside's there, and its bytes when read.
struct SParkedSource
{
    std::string folder;
    std::string full_folder;
    std::string name;
    std::string aside;
    off_t size = 0;
    bool digested = false;
    FRecordDigest digest{};
};

struct SParkedRecord
{
    ino_t self = 0;  // the record's own inode as it was written
    std::vector<SParkedFile> files;  // the main file first
    std::optional<SParkedSource> source;
};

enum class ERecordRead
{
    read,
    older,      // an older build's, which carries no check
    unchecked,  // not this user's record of this folder: another key's, altered, or none of ours
};

// The aside a record of the folder of that name may name for a source: the folder's own name,
// then ".source", so that it names nothing another commit parked.
std::string Source_aside_name(const std::string& folder_name);

// The record's text for the folder of that name, checked with the key.
std::string Write_parked_record(const SParkedRecord& record, const std::string& folder_name, const FRecordKey& key);

// The record in the text, where it is this user's record of the folder of that name and names
// only what its own commit could have parked.
ERecordRead Read_parked_record(std::string_view text, const std::string& folder_name, const FRecordKey& key,
                               SParkedRecord& record);

// The text before its "mac" line, unchecked: whether it is a record of this build's form, and
// what it says.
bool Parse_parked_record(std::string_view text, SParkedRecord& record);
