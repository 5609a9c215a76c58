/*
 * Works on two-byte characters through their decimal position code: the pinyin look-up finds the
 * letter whose range holds the code, and the generator turns a random index back into two bytes.
 * The constructor seeds the C library's process-wide rand, which the generator draws from.
 */
#include "libzorvel/Utilities/Gb2312.h"

#include <cstdlib>
#include <ctime>

namespace
{
// First and last area-position code (area * 100 + position) of the level-one characters
// whose pinyin begins with each letter a..z; i, u and v have none.
constexpr struct
{
    // A row with first above last, such as {9999, 0}, matches no code.
    unsigned short first;
    unsigned short last;
} pinyin_ranges[26] = {
    {1601, 1636}, {1637, 1832}, {1833, 2077}, {2078, 2273}, {2274, 2301}, {2302, 2432}, {2433, 2593},
    {2594, 2786}, {9999, 0},    {2787, 3105}, {3106, 3211}, {3212, 3471}, {3472, 3634}, {3635, 3722},
    {3723, 3729}, {3730, 3857}, {3858, 4026}, {4027, 4085}, {4086, 4389}, {4390, 4557}, {9999, 0},
    {9999, 0},    {4558, 4683}, {4684, 4924}, {4925, 5248}, {5249, 5589},
};

constexpr unsigned short level_one_characters = 3755;
constexpr int characters_per_area = 94;
}

CGb2312::CGb2312() : m_level_one_count(level_one_characters)
{
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    srand(static_cast<unsigned>(mktime(&local)));
}

char CGb2312::Get_char_pinyin(unsigned char high, unsigned char low)
{
    if (high < 0xA0 || low < 0xA0)
        return 0;
    // 16160 is 160 * 100 + 160, taking 0xA0 off both bytes: B0 A1 gives 17600 + 161 - 16160 =
    // 1601, an 'a'.
    int code = high * 100 + low - 16160;
    for (int letter = 0; letter < 26; ++letter)
        if (code >= pinyin_ranges[letter].first && code <= pinyin_ranges[letter].last)
            return static_cast<char>('a' + letter);
    return 0;
}

std::string CGb2312::Generate_random_char() const
{
    // The index runs from 0 to 3754; the last gives 39 and 88, so bytes D7 F9, position 5589,
    // where the table ends.
    int r = rand() % m_level_one_count;
    std::string character(2, '\0');
    character[0] = static_cast<char>(0xB0 + r / characters_per_area);
    character[1] = static_cast<char>(0xA1 + r % characters_per_area);
    return character;
}
