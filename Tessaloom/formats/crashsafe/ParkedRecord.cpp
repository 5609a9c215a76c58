/*
 * Reads the text of a parked-files record into an SParkedRecord, or refuses it at the first piece
 * out of form. Parse_parked_record tells the form (1, 2 or 3) from the head line, cuts the text at
 * its end marker, then lets one CRecordReader walk the lines between, so fields must be asked for
 * in the order they are written. Numbers and digests are checked for shape alone; what is kept is
 * the form, the names and the source's folders.
 */
#include "Tessaloom/formats/crashsafe/ParkedRecord.h"

#include "platform/base/HexText.h"

namespace
{
constexpr std::string_view record_heads[] = {"tessaloom parked files 1\n", "tessaloom parked files 2\n",
                                             "tessaloom parked files 3\n"};
constexpr std::string_view record_self = "record ";
constexpr std::string_view record_source = "source ";
constexpr std::string_view record_end = "end\n";
constexpr std::string_view record_mac = "mac ";
constexpr size_t digest_digits = 64;

// A cursor over the caller's text, which must outlive it. Word moves only on a match, so one
// alternative can be tried before another; after a false from Number, Text or Digest the cursor
// may stand mid-field, and the parse has to end.
class CRecordReader
{
public:
    explicit CRecordReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    bool At_end() const { return m_at == m_end; }
    std::string_view Rest() const { return std::string_view(m_at, static_cast<size_t>(m_end - m_at)); }

    bool Word(std::string_view word)
    {
        if (Rest().substr(0, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A number and the character after it.
    bool Number(char after = ' ')
    {
        const char* start = m_at;
        for (unsigned digits = 0; m_at < m_end && *m_at >= '0' && *m_at <= '9'; ++m_at)
            if (++digits > 20)
                return false;
        return m_at != start && Word(std::string_view(&after, 1));
    }

    // A text written as its length, a space and its bytes, and the character after it; never
    // one holding a NUL, which no name has.
    bool Text(std::string& value, char after)
    {
        const char* start = m_at;
        // A length of twenty digits could pass what a number holds; no record is that long.
        if (!Number() || m_at - start > 20)
            return false;
        // Nineteen digits at most get here, and 9999999999999999999 still fits in 64 bits.
        unsigned long long length = 0;
        for (const char* digit = start; *digit != ' '; ++digit)
            length = length * 10 + static_cast<unsigned>(*digit - '0');
        // The length must leave room for the closing character too: with "5 a.jpg" and a newline,
        // six bytes remain, m_at[5] is the newline, and the cursor moves on by six.
        if (length >= static_cast<size_t>(m_end - m_at) || m_at[length] != after)
            return false;
        value.assign(m_at, length);
        m_at += length + 1;
        return value.find('\0') == std::string::npos;
    }

    // A digest's hex digits and the space after them; "-" for none where one may be missing.
    bool Digest(bool may_miss)
    {
        if (may_miss && Word("- "))
            return true;
        const std::string_view digits = Rest().substr(0, digest_digits);
        for (const char digit : digits)
            if (Hex_value(digit) < 0)
                return false;
        if (digits.size() != digest_digits)
            return false;
        m_at += digest_digits;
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

bool read_file(CRecordReader& reader, int form, std::string& name)
{
    return reader.Number() && reader.Number() && reader.Number() && reader.Number() &&
           (form == 1 || reader.Digest(false)) && reader.Text(name, '\n') && is_plain_name(name);
}

// Form 3 adds an absolute folder between the relative one and the names; form 1 never gets here,
// so form 2 alone is excused from it.
bool read_source(CRecordReader& reader, int form, SParkedSource& source)
{
    if (!reader.Number() || !reader.Digest(true) || !reader.Text(source.folder, ' ') ||
        (form == 3 && !reader.Text(source.full_folder, ' ')) || !reader.Text(source.name, ' ') ||
        !reader.Text(source.aside, '\n'))
        return false;
    return !source.folder.empty() && source.folder.front() != '/' &&
           (form == 2 || (!source.full_folder.empty() && source.full_folder.front() == '/')) &&
           is_plain_name(source.name) && is_plain_name(source.aside) && source.name != source.aside;
}
}

bool Parse_parked_record(std::string_view text, SParkedRecord& record)
{
    // Cleared first, then filled as the lines are read: after a false it may hold part of a
    // record.
    record = SParkedRecord();
    for (int form = 1; form <= 3 && record.form == 0; ++form)
        if (text.substr(0, record_heads[form - 1].size()) == record_heads[form - 1])
            record.form = form;
    if (record.form == 0)
        return false;
    // The third form's check comes after its end, and is not this version's to make.
    if (record.form == 3)
    {
        // The last match counts, as a name may hold a newline and so these very bytes.
        const size_t mac = text.rfind(std::string(record_end) + std::string(record_mac));
        if (mac == std::string_view::npos || text.back() != '\n')
            return false;
        text = text.substr(0, mac + record_end.size());
    }
    // A record cut off before its end marker is refused.
    if (text.size() < record_end.size() || text.substr(text.size() - record_end.size()) != record_end)
        return false;
    CRecordReader reader(text.substr(0, text.size() - record_end.size()));
    reader.Word(record_heads[record.form - 1]);
    if (record.form > 1 && (!reader.Word(record_self) || !reader.Number('\n')))
        return false;
    while (!reader.At_end())
    {
        // A second source line falls through to read_file, whose first number fails at the "s".
        if (record.form > 1 && !record.source && reader.Word(record_source))
        {
            if (!read_source(reader, record.form, record.source.emplace()))
                return false;
            continue;
        }
        if (!read_file(reader, record.form, record.files.emplace_back()))
            return false;
    }
    return !record.files.empty();
}
