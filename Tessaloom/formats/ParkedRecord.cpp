/*
 * Turns the record of a folder's parked files into text and back. Write_parked_record lays down a
 * head, the record's own inode, a line for each file, at most one source line and an end line,
 * then a line with an HMAC-SHA256 over the folder name and all of that text. Read_parked_record
 * recomputes this check before it hands the body to Parse_parked_record, which itself looks only
 * at form and ranges. Writer and reader share the constants below and the order of the fields, so
 * a change to either belongs in both.
 */
#include "Tessaloom/formats/ParkedRecord.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <optional>

#include "platform/base/HexText.h"

namespace
{
constexpr std::string_view record_head = "tessaloom parked files 3\n";
// Older builds' records, which carry no check.
constexpr std::string_view older_heads[] = {"tessaloom parked files 1\n", "tessaloom parked files 2\n"};
constexpr std::string_view record_self = "record ";
constexpr std::string_view record_source = "source ";
constexpr std::string_view record_end = "end\n";
constexpr std::string_view record_mac = "mac ";
constexpr std::string_view aside_suffix = ".source";
// "mac ", 64 hex digits and the newline: 69 bytes, by which the reader finds the line from the end
// of the text.
constexpr size_t mac_line_size = 4 + 64 + 1;

std::string hex_of(const FRecordDigest& digest)
{
    std::string text;
    for (const unsigned char byte : digest)
        Append_hex(text, byte, EHexCase::lower);
    return text;
}

// The length in front lets a name hold spaces or newlines: "a b.jpg" is written as "7 a b.jpg" and
// then `after`.
void append_text(std::string& line, const std::string& text, char after)
{
    line += std::to_string(text.size()) + " " + text + after;
}

// The check of the text as the record of the folder of that name: a record copied into
// another folder's place does not pass. None where it cannot be made.
std::optional<FRecordDigest> mac_of(std::string_view text, const std::string& folder_name, const FRecordKey& key)
{
    std::string checked = folder_name + "\n";
    checked.append(text);
    FRecordDigest mac{};
    unsigned size = 0;
    // HMAC returns null on failure, and a size other than the digest's would leave part of it
    // unset; both count as no check.
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(checked.data()), checked.size(), mac.data(), &size) ||
        size != mac.size())
        return std::nullopt;
    return mac;
}

// The digest written as the text's 64 hex digits.
bool digest_from_hex(std::string_view text, FRecordDigest& digest)
{
    // Longer text is accepted and only the digits at its front are read; what follows them is for
    // the caller to check.
    if (text.size() < 2 * digest.size())
        return false;
    for (size_t n = 0; n < digest.size(); ++n)
    {
        const int high = Hex_value(text[2 * n]), low = Hex_value(text[2 * n + 1]);
        if (high < 0 || low < 0)
            return false;
        digest[n] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Reads forward over text it does not own, which must outlive it. A failed Word leaves the
// position alone, so another form can be tried; the other readers may fail after moving on, so
// their callers give up at the first false.
class CRecordReader
{
public:
    explicit CRecordReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    bool At_end() const { return m_at == m_end; }

    bool Word(std::string_view word)
    {
        if (static_cast<size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A number and the character after it.
    bool Number(unsigned long long& value, char after = ' ')
    {
        const char* start = m_at;
        value = 0;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
        {
            const unsigned digit = static_cast<unsigned>(*m_at - '0');
            // Tests before multiplying, as unsigned overflow would wrap silently. With
            // 1844674407370955161 read so far, a 5 still fits and gives the largest 64-bit value,
            // while a 6 is refused.
            if (value > (~0ULL - digit) / 10)
                return false;
            value = value * 10 + digit;
            ++m_at;
        }
        return m_at != start && Word(std::string_view(&after, 1));
    }

    // A text written as its length, a space and its bytes, and the character after it; never
    // one holding a NUL, which no name has.
    bool Text(std::string& value, char after)
    {
        unsigned long long length = 0;
        // The length must be below the bytes left, not equal to them, as `after` needs one too:
        // with 5 bytes left, a length of 4 looks at m_at[4] and a length of 5 is refused before
        // any access.
        if (!Number(length) || length >= static_cast<size_t>(m_end - m_at) || m_at[length] != after)
            return false;
        value.assign(m_at, length);
        m_at += length + 1;
        return value.find('\0') == std::string::npos;
    }

    // A digest and the space after it; "-" for none where one may be missing.
    bool Digest(bool may_miss, bool& digested, FRecordDigest& digest)
    {
        // Where a digest is required, a "-" is not skipped and then fails as a hex digit.
        digested = !(may_miss && Word("- "));
        if (!digested)
            return true;
        if (!digest_from_hex(std::string_view(m_at, static_cast<size_t>(m_end - m_at)), digest))
            return false;
        m_at += 2 * digest.size();
        return Word(" ");
    }

private:
    const char* m_at;
    const char* m_end;
};

// A file's own name in a folder: nothing that leads elsewhere.
bool is_plain_name(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Reads inode, size, seconds, nanoseconds, digest and name, in the order they are written. On
// false the file may be partly filled.
bool read_file(CRecordReader& reader, SParkedFile& file)
{
    unsigned long long inode = 0, size = 0, seconds = 0, nanoseconds = 0;
    if (!reader.Number(inode) || !reader.Number(size) || !reader.Number(seconds) || !reader.Number(nanoseconds) ||
        !reader.Digest(false, file.digested, file.digest) || !reader.Text(file.name, '\n'))
        return false;
    file.inode = static_cast<ino_t>(inode);
    file.size = static_cast<off_t>(size);
    file.modified.tv_sec = static_cast<time_t>(seconds);
    file.modified.tv_nsec = static_cast<long>(nanoseconds);
    // The size is held to 2^63 - 1, so that it does not turn negative in a signed 64-bit off_t,
    // and the nanoseconds to less than a full second.
    return size <= static_cast<unsigned long long>(~0ULL >> 1) && nanoseconds < 1000000000 && is_plain_name(file.name);
}

bool read_source(CRecordReader& reader, SParkedSource& source)
{
    unsigned long long size = 0;
    if (!reader.Number(size) || !reader.Digest(true, source.digested, source.digest) ||
        !reader.Text(source.folder, ' ') || !reader.Text(source.full_folder, ' ') || !reader.Text(source.name, ' ') ||
        !reader.Text(source.aside, '\n'))
        return false;
    source.size = static_cast<off_t>(size);
    // `folder` has to be relative and `full_folder` absolute, and the two names must differ, as
    // the source was moved from one to the other.
    return size <= static_cast<unsigned long long>(~0ULL >> 1) && !source.folder.empty() &&
           source.folder.front() != '/' && !source.full_folder.empty() && source.full_folder.front() == '/' &&
           is_plain_name(source.name) && is_plain_name(source.aside) && source.name != source.aside;
}
}

std::string Source_aside_name(const std::string& folder_name)
{
    return folder_name + std::string(aside_suffix);
}

std::string Write_parked_record(const SParkedRecord& record, const std::string& folder_name, const FRecordKey& key)
{
    std::string text = std::string(record_head) + std::string(record_self) + std::to_string(record.self) + "\n";
    for (const SParkedFile& file : record.files)
    {
        char numbers[128];
        // Four numbers of at most 20 digits, four spaces and the NUL take 85 bytes, so the buffer
        // holds any values.
        std::snprintf(numbers, sizeof numbers, "%llu %llu %llu %llu ", static_cast<unsigned long long>(file.inode),
                      static_cast<unsigned long long>(file.size), static_cast<unsigned long long>(file.modified.tv_sec),
                      static_cast<unsigned long long>(file.modified.tv_nsec));
        text += numbers + hex_of(file.digest) + " ";
        append_text(text, file.name, '\n');
    }
    if (const std::optional<SParkedSource>& source = record.source)
    {
        text += std::string(record_source) + std::to_string(source->size) + " ";
        text += (source->digested ? hex_of(source->digest) : "-") + " ";
        append_text(text, source->folder, ' ');
        append_text(text, source->full_folder, ' ');
        append_text(text, source->name, ' ');
        append_text(text, source->aside, '\n');
    }
    // Added before the check is made, so the check covers the end line as well.
    text += record_end;
    // Without a check (none could be made) it is read as no record of the user's.
    const std::optional<FRecordDigest> mac = mac_of(text, folder_name, key);
    // The dashes keep the line at its usual 69 bytes; digest_from_hex then refuses them.
    return text + std::string(record_mac) + (mac ? hex_of(*mac) : std::string(2 * sizeof(FRecordDigest), '-')) + "\n";
}

// Does not look at the check, and expects the text without its mac line. On false the record may
// hold the entries read so far.
bool Parse_parked_record(std::string_view text, SParkedRecord& record)
{
    record = SParkedRecord();
    if (text.size() < record_end.size() || text.substr(text.size() - record_end.size()) != record_end)
        return false;
    // With the end line cut off, the reader's end is the end of the entries.
    CRecordReader reader(text.substr(0, text.size() - record_end.size()));
    unsigned long long self = 0;
    if (!reader.Word(record_head) || !reader.Word(record_self) || !reader.Number(self, '\n'))
        return false;
    record.self = static_cast<ino_t>(self);
    while (!reader.At_end())
    {
        // A second source line is not tried as one: it goes to read_file, which fails on it
        // because it does not start with a number.
        if (!record.source && reader.Word(record_source))
        {
            if (!read_source(reader, record.source.emplace()))
                return false;
            continue;
        }
        if (!read_file(reader, record.files.emplace_back()))
            return false;
    }
    // A source alone is not enough: a record without files is refused.
    return !record.files.empty();
}

// The record is meant for use only when the answer is ERecordRead::read; after a late refusal it
// can still hold parsed entries.
ERecordRead Read_parked_record(std::string_view text, const std::string& folder_name, const FRecordKey& key,
                               SParkedRecord& record)
{
    record = SParkedRecord();
    // Tested first, since these records have no mac line and would otherwise be reported as
    // unchecked.
    for (const std::string_view head : older_heads)
        if (text.substr(0, head.size()) == head)
            return ERecordRead::older;
    if (text.size() < mac_line_size || text.substr(text.size() - mac_line_size, record_mac.size()) != record_mac ||
        text.back() != '\n')
        return ERecordRead::unchecked;
    const std::string_view body = text.substr(0, text.size() - mac_line_size);
    FRecordDigest written{};
    const std::optional<FRecordDigest> mac = mac_of(body, folder_name, key);
    // The order matters: the body is parsed only once its check matches. CRYPTO_memcmp takes the
    // same time wherever the digests differ.
    if (!digest_from_hex(text.substr(body.size() + record_mac.size()), written) || !mac ||
        CRYPTO_memcmp(written.data(), mac->data(), written.size()) != 0 || !Parse_parked_record(body, record))
        return ERecordRead::unchecked;
    // Even a record of ours names a source's aside only under its own folder's name.
    if (record.source && record.source->aside != Source_aside_name(folder_name))
        return ERecordRead::unchecked;
    return ERecordRead::read;
}
