// Name resolution of A, MX and TXT records through the platform's DNS client, on the
// calling thread or on a pooled thread whose answer comes back through the asking
// thread's queue (that thread must run a looper).
//
// Answers: A, the dotted addresses; MX, the exchangers' addresses by ascending
// preference, equal ones in record order (a dotted exchanger stands for itself); TXT,
// every string of every record. A dotted address other than 0.0.0.0 is answered by
// itself without a query. Each answer also comes with its host (SDomainAnswer): an MX
// answer with the exchanger's name, which its certificate names, any other with the
// name asked.
#pragma once

#include <list>
#include <string>

#include "libzorvel/Net/DomainCallback.h"
#include "libzorvel/Utilities/RefCore.h"

class CThread;

enum EDomainRecordType : int
{
    EDRT_A = 0,
    EDRT_MX = 1,
    EDRT_TXT = 2,
};

class CDomainTranslatorCoreBase : public CRefCore
{
public:
    explicit CDomainTranslatorCoreBase(IDomainCallback* callback) : m_callback(callback) {}

    // -1 without a callback, 16 while a lookup runs (it goes on), else 0.
    int Translate_domain(const char* name, EDomainRecordType type);
    std::list<std::string> Translate_domain_sync(const char* name, EDomainRecordType type) const
    {
        return Query(name, type);
    }
    std::list<SDomainAnswer> Translate_domain_answers_sync(const char* name, EDomainRecordType type) const
    {
        return Query_answers(name, type);
    }
    bool Is_pending() const { return m_pending != nullptr; }

    // The answers' texts alone.
    std::list<std::string> Query(const char* name, EDomainRecordType type) const;
    virtual std::list<SDomainAnswer> Query_answers(const char* name, EDomainRecordType type) const = 0;

protected:
    bool Is_core_busy() const override { return m_pending != nullptr; }
    void No_reference() override { m_callback = nullptr; }

private:
    void Translate_worker(void*);
    void Translate_result(std::list<SDomainAnswer> answers);

    IDomainCallback* m_callback;  // not owned: the handle's owner
    CThread* m_pending = nullptr;  // not owned: the thread manager's pooled thread running the lookup
    CThread* m_requester = nullptr;  // not owned: the thread manager's; hears the answer
    std::string m_name;
    EDomainRecordType m_type = EDRT_A;
};

class CDomainTranslatorCore final : public CDomainTranslatorCoreBase
{
public:
    explicit CDomainTranslatorCore(IDomainCallback* callback);
    ~CDomainTranslatorCore() override;

    std::list<SDomainAnswer> Query_answers(const char* name, EDomainRecordType type) const override;
};

class CDomainTranslator : public CRefShell<CDomainTranslatorCoreBase>
{
public:
    // A null callback gives a resolver that can only resolve synchronously.
    explicit CDomainTranslator(IDomainCallback* callback) : CRefShell(new CDomainTranslatorCore(callback)) {}

    int Translate_domain(const char* name, EDomainRecordType type) { return m_core->Translate_domain(name, type); }
    std::list<std::string> Translate_domain_sync(const char* name, EDomainRecordType type) const
    {
        return m_core->Translate_domain_sync(name, type);
    }
    std::list<SDomainAnswer> Translate_domain_answers_sync(const char* name, EDomainRecordType type) const
    {
        return m_core->Translate_domain_answers_sync(name, type);
    }
    bool Is_pending() const { return m_core->Is_pending(); }
};
