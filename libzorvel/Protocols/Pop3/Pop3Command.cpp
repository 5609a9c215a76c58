/*
 * Builds a command record word by word and turns it back into one wire line; Add_word fills the
 * three strings in order, an empty one marking the next free place.
 */
#include "libzorvel/Protocols/Pop3/Pop3Command.h"

#include "libzorvel/Utilities/StringUtil.h"

void SPop3Command::Add_word(const char* word)
{
    if (command.empty())
        command = CStringUtil::Upper_copy(word, 0);
    else if (first_argument.empty())
        first_argument = word;
    else if (second_argument.empty())
        second_argument = word;
}

std::string SPop3Command::Line() const
{
    std::string line = command;
    if (!first_argument.empty())
    {
        line += ' ';
        line += first_argument;
        // A second argument is written only behind a first: sent alone, it would be read as the
        // first.
        if (!second_argument.empty())
        {
            line += ' ';
            line += second_argument;
        }
    }
    line += "\r\n";
    return line;
}

bool SPop3Command::Has_line_break() const
{
    for (const std::string* word : {&command, &first_argument, &second_argument})
        if (word->find_first_of("\r\n") != std::string::npos)
            return true;
    return false;
}

void SPop3Command::Clear()
{
    type = EPC_None;
    command.clear();
    first_argument.clear();
    second_argument.clear();
}
