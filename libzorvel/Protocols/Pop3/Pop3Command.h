// The POP3 commands both sides know, and the record of one command line: the command
// word (upper case) and up to two arguments, which the client builds to send and the
// server assembles from the words it reads.
#pragma once

#include <string>

enum EPop3Command : int
{
    EPC_None = 0,  // the greeting
    EPC_User = 1,
    EPC_Pass = 2,
    EPC_Quit = 3,
    EPC_Stat = 4,
    EPC_List = 5,
    EPC_Retr = 6,
    EPC_Dele = 7,
    EPC_Noop = 8,
    EPC_Rset = 9,
    EPC_Top = 10,
    EPC_Uidl = 11,
};

struct SPop3Command
{
    EPop3Command type = EPC_None;
    std::string command;
    std::string first_argument;
    std::string second_argument;

    // The first word becomes the command word in upper case, the next two the arguments;
    // further words are dropped.
    void Add_word(const char* word);
    // "WORD[ first[ second]]\r\n".
    std::string Line() const;
    // Whether one of the words holds CR or LF, which would end the line early and make the
    // rest a command of its own.
    bool Has_line_break() const;
    void Clear();
    // Three words are held: another would be a fourth.
    bool Is_full() const { return !second_argument.empty(); }
};
