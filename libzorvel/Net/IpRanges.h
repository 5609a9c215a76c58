// IPv4 addresses as numbers (first dotted part in the top byte) and sets of
// non-overlapping ranges of them, filled from text such as "10.0.0.0-10.255.255.255;192.168.1.7".
#pragma once

#include <set>

class CIp
{
public:
    CIp() = default;
    explicit CIp(const char* text) { Set_ip(text); }

    // Four dotted numbers a.b.c.d give a*2^24 + b*2^16 + c*2^8 + d; fewer parts give 0.
    // Parts are atoi's and not capped at 255 (a larger one carries into the part before).
    void Set_ip(const char* text);
    unsigned int Get_uint_ip() const { return m_ip; }
    bool operator<(const CIp& other) const { return m_ip < other.m_ip; }
    bool operator<=(const CIp& other) const { return m_ip <= other.m_ip; }

private:
    unsigned int m_ip = 0;
};

class CRange
{
public:
    CRange(unsigned int from, unsigned int to, void* user) : m_from(from), m_to(to), m_user(user) {}
    explicit CRange(void* user) : m_user(user) {}

    void Set_range(unsigned int from, unsigned int to)
    {
        m_from = from;
        m_to = to;
    }
    // Ranges that share a value are neither before nor after each other.
    bool operator<(const CRange& other) const { return m_to < other.m_from; }
    bool If_contains(unsigned int value) const { return m_from <= value && value <= m_to; }
    unsigned int Get_from() const { return m_from; }
    unsigned int Get_to() const { return m_to; }
    void* Get_user() const { return m_user; }

private:
    unsigned int m_from = 0;
    unsigned int m_to = 0;
    void* m_user = nullptr;  // not owned: the caller's value, handed back as it is
};

class CRangeSet
{
public:
    // 0, or 17 when a range sharing a value is present (nothing changes).
    int Insert(const CRange& range) { return m_ranges.insert(range).second ? 0 : 17; }
    bool If_contains(unsigned int value) const { return m_ranges.count(CRange(value, value, nullptr)) != 0; }
    void Reset() { m_ranges.clear(); }
    bool Is_empty() const { return m_ranges.empty(); }

private:
    std::set<CRange> m_ranges;
};

class CIpRange : public CRange
{
public:
    CIpRange() : CRange(this) {}
    explicit CIpRange(const char* text) : CRange(this) { Set_range(text); }
    CIpRange(const CIpRange& other) : CRange(other.Get_from(), other.Get_to(), this) {}
    CIpRange& operator=(const CIpRange& other)
    {
        CRange::Set_range(other.Get_from(), other.Get_to());
        return *this;
    }

    using CRange::Set_range;
    // "a.b.c.d" or "a.b.c.d-e.f.g.h".
    void Set_range(const char* text);
    bool If_contains(const char* address) const { return CRange::If_contains(CIp(address).Get_uint_ip()); }
    CRange Get_range() const { return *this; }
};

class CIpRanges : public CRangeSet
{
public:
    explicit CIpRanges(const char* text = nullptr)
    {
        if (text)
            Set_ranges(text);
    }

    // Items separated by ';'; an item overlapping an earlier one is dropped; an empty item
    // is the range [0, 0].
    void Set_ranges(const char* text);
    bool If_contains(const char* address) const { return CRangeSet::If_contains(CIp(address).Get_uint_ip()); }
};
