// GB2312 characters: the pinyin initial of a level-one character, and random ones.
#pragma once

#include <string>

#include "libzorvel/Utilities/Singleton.h"

class CGb2312 : public CSingleton<CGb2312, 128>
{
    friend class CSingleton<CGb2312, 128>;

public:
    // The lower-case pinyin initial of the character high/low, or 0.
    static char Get_char_pinyin(unsigned char high, unsigned char low);
    // Two bytes: a random level-one character.
    std::string Generate_random_char() const;

private:
    CGb2312();
    ~CGb2312() override = default;

    unsigned short m_level_one_count;
};
