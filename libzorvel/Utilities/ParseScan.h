// The scanning core of the byte-driven parsers (XML and JSON): a table of byte classes,
// and the states that take whole runs of bytes at once instead of one call a byte.
#pragma once

#include <initializer_list>

namespace libzorvel
{
// Each byte maps to a set of class bits that the parser defines.
struct SByteClasses
{
    unsigned char of[256] = {};

    constexpr SByteClasses& Add(std::initializer_list<char> bytes, unsigned char classes)
    {
        for (char c : bytes)
            of[static_cast<unsigned char>(c)] |= classes;
        return *this;
    }
    constexpr SByteClasses& Add_range(char first, char last, unsigned char classes)
    {
        for (unsigned c = static_cast<unsigned char>(first); c <= static_cast<unsigned char>(last); ++c)
            of[c] |= classes;
        return *this;
    }

    bool Is(char c, unsigned char mask) const { return of[static_cast<unsigned char>(c)] & mask; }

    // The first byte from p on whose class is in stop, or end.
    const char* Scan_to(const char* p, const char* end, unsigned char stop) const
    {
        while (p < end && !Is(*p, stop))
            ++p;
        return p;
    }

    // The first byte from p on whose class is not in keep, or end.
    const char* Scan_over(const char* p, const char* end, unsigned char keep) const
    {
        while (p < end && Is(*p, keep))
            ++p;
        return p;
    }
};

// Run states of a parser's machine. TBase is the machine's state class, with
// Handle_char(TParser&, char) and Handle_text(TParser&, p, end), and two steps for its
// states: append_run(parser, p, end) keeps bytes in the token buffer, and
// after_char(taken, at) says where the machine goes on once Handle_char has answered for
// the byte at `at`. The byte that ends a run goes to the state's own Handle_char, so both
// paths make the same moves.

// Passes over runs of the skip classes.
template <class TBase, class TParser, class TState, const SByteClasses& classes, unsigned char skip>
class CSkippingState : public TBase
{
public:
    const char* Handle_text(TParser& parser, const char* p, const char* end) const override
    {
        p = classes.Scan_over(p, end, skip);
        if (p == end)
            return end;
        return TBase::after_char(static_cast<const TState*>(this)->TState::Handle_char(parser, *p), p);
    }
};

// Takes a run of bytes outside the stop classes, keeping them when keep is set.
template <class TBase, class TParser, class TState, const SByteClasses& classes, unsigned char stop, bool keep>
class CRunState : public TBase
{
public:
    const char* Handle_text(TParser& parser, const char* p, const char* end) const override
    {
        const char* run_end = classes.Scan_to(p, end, stop);
        if (keep)
            TBase::append_run(parser, p, run_end);
        if (run_end == end)
            return end;
        return TBase::after_char(static_cast<const TState*>(this)->TState::Handle_char(parser, *run_end), run_end);
    }
};
}
