#include "libzorvel/Net/DomainTranslator.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#include "libzorvel/Utilities/Thread.h"
#include "libzorvel/Utilities/ThreadManager.h"
#include "platform/base/WinSock.h"

namespace
{
// The platform's dotted-address parse; 0 counts as no address.
bool is_dotted_address(const char* name)
{
    in_addr address{};
    return inet_pton(AF_INET, name, &address) == 1 && address.s_addr != 0;
}

unsigned short record_type(EDomainRecordType type)
{
    switch (type)
    {
    case EDRT_A: return DNS_TYPE_A;
    case EDRT_MX: return DNS_TYPE_MX;
    case EDRT_TXT: return DNS_TYPE_TXT;
    }
    return 0;
}
}

int CDomainTranslatorCoreBase::Translate_domain(const char* name, EDomainRecordType type)
{
    if (!m_callback)
        return -1;
    if (m_pending)
        return 16;
    m_name = name ? name : "";
    m_type = type;
    m_requester = CThreadManager::Instance().Get_tls_thread();
    m_pending = CThreadManager::Instance().Start_thread(
        Make_function_object(this, &CDomainTranslatorCoreBase::Translate_worker, static_cast<void*>(nullptr)));
    return 0;
}

// On the pooled thread: reads only the name and type stored before it started.
void CDomainTranslatorCoreBase::Translate_worker(void*)
{
    std::list<SDomainAnswer> answers = Query_answers(m_name.c_str(), m_type);
    m_requester->Add_async_operation(
        Make_function_object(this, &CDomainTranslatorCoreBase::Translate_result, std::move(answers)));
}

void CDomainTranslatorCoreBase::Translate_result(std::list<SDomainAnswer> answers)
{
    m_pending = nullptr;
    if (m_callback)
    {
        Set_core_busy(true);
        m_callback->Domain_translation_answers(answers);
        Set_core_busy(false);
    }
    // The last handle may have gone during the lookup or the callback.
    Test_delete();
}

CDomainTranslatorCore::CDomainTranslatorCore(IDomainCallback* callback) : CDomainTranslatorCoreBase(callback)
{
    WSAStartup(0x0202);
}

CDomainTranslatorCore::~CDomainTranslatorCore()
{
    WSACleanup();
}

std::list<std::string> CDomainTranslatorCoreBase::Query(const char* name, EDomainRecordType type) const
{
    std::list<std::string> texts;
    for (SDomainAnswer& answer : Query_answers(name, type))
        texts.push_back(std::move(answer.answer));
    return texts;
}

std::list<SDomainAnswer> CDomainTranslatorCore::Query_answers(const char* name, EDomainRecordType type) const
{
    std::list<SDomainAnswer> answers;
    if (!name)
        return answers;
    if (is_dotted_address(name))
    {
        answers.push_back({name, name});
        return answers;
    }
    DNS_RECORD* records = nullptr;
    if (DnsQuery_A(name, record_type(type), &records) != 0)
        return answers;
    // Mail exchangers are tried in preference order (RFC 5321): the lowest preference
    // first, records of equal preference in the order the server gave them.
    std::vector<DNS_RECORD*> ordered;
    for (DNS_RECORD* record = records; record; record = record->pNext)
        ordered.push_back(record);
    auto rank = [](const DNS_RECORD* record) {
        return record->wType == DNS_TYPE_MX ? static_cast<unsigned>(record->Data.MX.wPreference) : 0x10000u;
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const DNS_RECORD* a, const DNS_RECORD* b) { return rank(a) < rank(b); });
    for (DNS_RECORD* record : ordered)
    {
        switch (record->wType)
        {
        case DNS_TYPE_A:
        {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record->Data.A.IpAddress);
            char text[16];
            snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
            answers.push_back({text, name});
            break;
        }
        case DNS_TYPE_MX:
        {
            if (type != EDRT_MX)
                break;
            // Every address of an exchanger keeps the exchanger's name: a TLS client
            // checks the certificate against it, not against the mail domain.
            const char* exchanger = record->Data.MX.pNameExchange;
            std::list<SDomainAnswer> addresses = Query_answers(exchanger, EDRT_A);
            for (SDomainAnswer& address : addresses)
                address.host = exchanger;
            answers.splice(answers.end(), addresses);
            break;
        }
        case DNS_TYPE_TXT:
            for (unsigned i = 0; i < record->Data.TXT.dwStringCount; ++i)
                answers.push_back({record->Data.TXT.pStringArray[i], name});
            break;
        default:
            break;  // aliases and other records of the answer
        }
    }
    DnsRecordListFree(records);
    return answers;
}
