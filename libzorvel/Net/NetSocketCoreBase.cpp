/*
 * Takes one connection from ETS_Initialized through ETS_Connecting to ETS_Connected and back,
 * leaving the socket operations to do_connect, do_send and Cancel_io. Connect starts at once with
 * a numeric address or looks the name up first, and an asynchronous attempt ends in
 * Connecting_result_callback with a result, a time-out or a cancel. Once connected, Send fills
 * m_send_queue and try_send_data drains it as far as the speed budget allows, with Time_out trying
 * again on each tick. Handlers check m_state first, because a timer, a lookup or an operation may
 * report after its attempt is over.
 */
#include <arpa/inet.h>

#include <climits>

#include "libzorvel/Net/IpLimiterManager.h"
#include "libzorvel/Net/NetSocket.h"
#include "libzorvel/Utilities/LogManager.h"
#include "libzorvel/Utilities/MemoryTrim.h"
#include "libzorvel/Utilities/StringUtil.h"
#include "platform/base/CrtErrno.h"

namespace
{
constexpr const char* log_source = "Net\\NetSocketCoreBase";
// The limits are given in bytes per second, so the calculators are ticked once a second.
constexpr long speed_tick_ms = 1000;
}

// The timers are bound to this object, and the connect, receive and send timers begin with an
// interval of 0; Connect sets the connect timer's from its timeout_ms.
CNetSocketCoreBase::CNetSocketCoreBase(INetSocketCallback* callback)
    : m_callback(callback),
      m_speed_timer(this),
      m_resolver(this),
      m_connect_timer(Make_function_object(this, &CNetSocketCoreBase::Connecting_timeout, static_cast<void*>(nullptr)),
                      0),
      m_receive_timer(Make_function_object(this, &CNetSocketCoreBase::Receive_timeout, static_cast<void*>(nullptr)), 0),
      m_send_timer(Make_function_object(this, &CNetSocketCoreBase::Send_timeout, static_cast<void*>(nullptr)), 0)
{
}

// The timers call back into this object, so they are stopped before its members go.
CNetSocketCoreBase::~CNetSocketCoreBase()
{
    m_speed_timer.Stop();
    m_connect_timer.Stop();
    m_receive_timer.Stop();
    m_send_timer.Stop();
}

void CNetSocketCoreBase::Time_out(CSimpleTimer*)
{
    CBusyScope busy(this);
    // The calculators tick before the two calls below, which ask for the budget: bytes that
    // try_send_data left queued for a spent budget get their next chance here.
    if (m_send_speed)
        m_send_speed->Tick();
    if (m_receive_speed)
        m_receive_speed->Tick();
    try_send_data();
    Continue_receiving();
}

// Receive_timeout also checks m_receiving, so an expiry that comes after this stop raises nothing.
void CNetSocketCoreBase::Stop_receiving()
{
    if (!m_receiving)
        return;
    m_receive_timer.Stop();
    m_receiving = false;
}

// The timer starts only if time-outs are wanted; Start_receive_timer covers the opposite order,
// where they are asked for while receiving already goes on.
void CNetSocketCoreBase::Start_receiving()
{
    m_receiving = true;
    if (m_receive_timeouts_wanted)
        m_receive_timer.Start(true);
}

// Clearing m_ended is what lets Send accept bytes, and the speed timer started here runs until
// Disconnected, as held-back bytes depend on its ticks.
void CNetSocketCoreBase::Connected()
{
    m_connect_timer.Stop();
    m_state = ETS_Connected;
    m_ended = false;
    m_speed_timer.Start(speed_tick_ms, true);
    if (m_receive_timeouts_wanted)
    {
        LOG_PRINTF(254, log_source, "CNetSocketCoreBase::Connected", "connected, start receive timer");
        m_receive_timer.Start(true);
    }
}

void CNetSocketCoreBase::Set_connecting()
{
    m_state = ETS_Connecting;
    // A running timer is left alone, so a second call within one attempt does not lengthen the
    // time the caller allowed.
    if (!m_connect_timer.Is_running())
        m_connect_timer.Start(false);
}

// A return of 0 for an asynchronous name lookup means only that the attempt has begun; its outcome
// comes through ConnectionResult. A synchronous call does the lookup on the calling thread and
// returns the outcome of do_connect.
int CNetSocketCoreBase::Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
{
    if (Is_core_busy())
        return CRT_EBUSY;
    if (m_state != ETS_Initialized)
        return 113;
    // Send refuses bytes only while m_ended is set, so from here on it takes them, even before the
    // connection stands.
    m_ended = false;
    std::string name = CStringUtil::Trim(host);
    m_host = name;
    m_connect_timer.Set_interval(timeout_ms);
    in_addr address{};
    if (inet_pton(AF_INET, name.c_str(), &address) == 1 && address.s_addr != 0)
        return do_connect(name.c_str(), port, async);

    if (!async)
    {
        std::list<std::string> answers = m_resolver.Translate_domain_sync(name.c_str(), EDRT_A);
        if (answers.empty())
            return WSAHOST_NOT_FOUND;
        return do_connect(answers.front().c_str(), port, false);
    }
    // A lookup abandoned by a time-out may still run: its answer belongs to the old
    // attempt, so it goes with the old resolver and is never heard.
    if (m_resolver.Is_pending())
        m_resolver = CDomainTranslator(this);
    // The port is kept for Domain_translation_result, which receives only the addresses.
    m_port = port;
    m_lookup_cancelled = false;
    m_resolver.Translate_domain(name.c_str(), EDRT_A);
    Set_connecting();
    return 0;
}

void CNetSocketCoreBase::Domain_translation_result(std::list<std::string> answers)
{
    // A late answer after a time-out finds the socket idle or busy with another attempt.
    if (m_state != ETS_Connecting)
        return;
    // The answer ends in one of three ways: a cancel asked for during the lookup is reported now,
    // an empty list fails the attempt, and otherwise the first address alone is tried.
    CBusyScope busy(this);
    if (m_lookup_cancelled)
    {
        m_lookup_cancelled = false;
        m_state = ETS_Initialized;
        Connecting_result_callback(CRT_ECANCELED);
        return;
    }
    if (answers.empty())
    {
        m_state = ETS_Initialized;
        Connecting_result_callback(WSAHOST_NOT_FOUND);
        return;
    }
    do_connect(answers.front().c_str(), m_port, true);
}

void CNetSocketCoreBase::Connecting_result(int result)
{
    LOG_PRINTF(255, log_source, "CNetSocketCoreBase::Connecting_result",
               "socket core base connecting result %d on state %d", result, m_state);
    // Connecting_timeout sets the state back before it cancels the operation, so a result arriving
    // afterwards is dropped here and the callback hears the time-out alone.
    if (m_state != ETS_Connecting)
        return;
    if (result == 0)
    {
        Connected();
        Connecting_result_callback(0);
        return;
    }
    LOG_PRINTF(255, log_source, "CNetSocketCoreBase::Connecting_result", "connecting failed, set state to ETS_Initialized");
    // The state goes back before the callback runs, since Connect starts an attempt from
    // ETS_Initialized only.
    m_state = ETS_Initialized;
    Connecting_result_callback(result);
}

// Success, failure, cancel and time-out all pass through here, so the connect timer is stopped in
// each case, even when Can_raise forbids the callback.
void CNetSocketCoreBase::Connecting_result_callback(int result)
{
    m_connect_timer.Stop();
    if (Can_raise())
        m_callback->ConnectionResult(Get_handle(), result);
}

void CNetSocketCoreBase::Connecting_timeout(void*)
{
    if (m_state != ETS_Connecting)
        return;
    CBusyScope busy(this);
    LOG_PRINTF(255, log_source, "CNetSocketCoreBase::Connecting_timeout", "connecting timeout,set state to ETS_Initialized");
    // This must precede Cancel_io: a result raised by the cancel then finds no attempt in
    // ETS_Connecting and is not reported as a second outcome.
    m_state = ETS_Initialized;
    m_lookup_cancelled = false;
    // The lookup goes on with the old resolver, whose answer nobody hears.
    if (m_resolver.Is_pending())
        m_resolver = CDomainTranslator(this);
    Cancel_io();
    Connecting_result_callback(CRT_ETIMEDOUT);
}

// Returning 0 during a lookup does not end the attempt: the state stays ETS_Connecting until the
// answer arrives and Domain_translation_result reports CRT_ECANCELED. Until then Connect is
// refused. After the lookup, the operation itself is cancelled and the state is left to its
// result.
int CNetSocketCoreBase::Cancel_connecting()
{
    if (m_state != ETS_Connecting)
        return 126;
    m_connect_timer.Stop();
    if (m_resolver.Is_pending())
    {
        m_lookup_cancelled = true;
        return 0;
    }
    return Cancel_io();
}

// Unlike a send time-out, this one only tells the callback; the connection stays open and the
// handler decides.
void CNetSocketCoreBase::Receive_timeout(void*)
{
    if (m_state != ETS_Connected || !m_receiving)
        return;
    // As with sends: bytes that arrived while the thread was kept from them are heard
    // first, and they move the time-out on.
    if (Has_unheard_receive())
        return;
    CBusyScope busy(this);
    if (Can_raise())
        m_callback->Receive_timeout(Get_handle());
}

void CNetSocketCoreBase::Send_timeout(void*)
{
    if (m_state != ETS_Connected || !m_send_outstanding)
        return;
    // The thread may have been kept from its completions past the time-out (a handler that
    // took long, or a cycle's share spent). A send that went through meanwhile only waits
    // to be heard, and its completion moves the time-out on. Other connections' completions
    // stay where they are: their handlers may take long, and this close waits for none.
    if (!Is_send_under_way())
        return;
    CBusyScope busy(this);
    LOG_PRINTF(254, log_source, "CNetSocketCoreBase::Send_timeout", "no send completed for %lld ms, closing",
               m_send_timer.Get_interval());
    Close_after_error();
}

// Each arrival is charged to the receive speed and pushes the time-out further off. The charge
// comes first because it applies whether or not time-outs are wanted.
void CNetSocketCoreBase::Received(unsigned int length)
{
    if (m_receive_speed)
        m_receive_speed->Add(length);
    if (!m_receive_timeouts_wanted)
        return;
    if (m_receive_timer.Is_running())
        m_receive_timer.Restart();
    else
        m_receive_timer.Continue();
}

// No calculator means no limit, the same convention that try_send_data uses for sends.
unsigned int CNetSocketCoreBase::Receive_budget() const
{
    return m_receive_speed ? m_receive_speed->Get_budget() : CSpeedCalculator::unlimited;
}

int CNetSocketCoreBase::Send(const char* text)
{
    if (!text)
        return 0;
    return Send(text, static_cast<unsigned int>(strlen(text)));
}

// All of the bytes are queued or none: CRT_ENOBUFS leaves the queue unchanged. A return of 0 says
// that they were taken, not that they were sent. Null data with a length other than 0 queues
// nothing but still tries to send what waits.
int CNetSocketCoreBase::Send(const char* data, unsigned int length)
{
    if (length == 0)
        return 0;
    if (m_ended)
        return CRT_ENOTCONN;
    if (data && !m_send_queue.Append(data, length, max_write_cache))
        return CRT_ENOBUFS;
    try_send_data();
    return 0;
}

// The same rules hold as for copied bytes; an empty buffer succeeds even on an ended connection,
// because its length is checked first.
int CNetSocketCoreBase::Send(const CDynamicBufferBase<char>& buffer)
{
    if (buffer.Get_length() == 0)
        return 0;
    if (m_ended)
        return CRT_ENOTCONN;
    if (!m_send_queue.Append(buffer, max_write_cache))
        return CRT_ENOBUFS;
    try_send_data();
    return 0;
}

// The text goes through the copying Send, so the local buffer may go when this returns. A format
// that yields nothing returns 0.
int CNetSocketCoreBase::Vprintf(const char* format, va_list arguments)
{
    CDynamicBufferBase<char> text;
    text.Vprintf(format, arguments);
    return Send(text.Get_data(), text.Get_length());
}

int CNetSocketCoreBase::Printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = Vprintf(format, arguments);
    va_end(arguments);
    return result;
}

// Returns how many bytes do_send accepted, 0 if there was nothing to send or sending is barred.
// With 5000 bytes queued and a budget of 2000, do_send is asked for 2000 and the other 3000 wait
// for a later call.
unsigned int CNetSocketCoreBase::try_send_data()
{
    unsigned int length = m_send_queue.Get_length();
    if (length == 0 || m_sending_suspended || m_sends_held)
        return 0;
    unsigned int budget = m_send_speed ? m_send_speed->Get_budget() : CSpeedCalculator::unlimited;
    if (budget == 0)
        return 0;
    unsigned int accepted = do_send(length < budget ? length : budget);
    if (accepted == 0)
        return 0;
    // The time-out counts from this send's start. A timer still running from an earlier
    // send is moved rather than queued anew (it is left running when a send completes):
    // a connection that answers request after request then costs its timer queue nothing.
    if (m_send_timer.Is_running())
        m_send_timer.Restart();
    else
        m_send_timer.Start(false);
    m_send_outstanding = true;
    // Only what do_send accepted is charged, so a partly accepted request does not use up budget
    // for bytes still queued.
    if (m_send_speed)
        m_send_speed->Add(accepted);
    // An empty queue means that the last bytes were handed to a send, which may still be under
    // way.
    if (m_send_queue.Get_length() == 0)
        No_pending_data();
    return accepted;
}

// Suspension and holding are separate flags, and both must be clear before bytes move: after this
// call, sends that are held still wait for Release_sends.
void CNetSocketCoreBase::Resume_sending()
{
    m_sending_suspended = false;
    try_send_data();
}

void CNetSocketCoreBase::Release_sends()
{
    if (!m_sends_held)
        return;
    m_sends_held = false;
    try_send_data();
}

// The bytes go in front of what is already buffered, so they are read next, before anything that
// arrived later.
void CNetSocketCoreBase::Unshift(const char* data, unsigned int length)
{
    if (data && length)
        m_read_buffer.Insert(0, data, length);
}

// The wish is remembered even when nothing can be timed yet; Connected and Start_receiving then
// start the timer.
void CNetSocketCoreBase::Start_receive_timer()
{
    m_receive_timeouts_wanted = true;
    if (m_state == ETS_Connected && m_receiving)
        m_receive_timer.Start(true);
}

void CNetSocketCoreBase::Stop_receive_timer()
{
    m_receive_timeouts_wanted = false;
    m_receive_timer.Stop();
}

namespace
{
// A limit of 0 drops the calculator, and with it the measured speed, because a null calculator is
// what the budget checks read as unlimited.
void set_limit(std::unique_ptr<CSpeedCalculator>& calculator, unsigned int limit)
{
    if (limit == 0)
    {
        calculator.reset();
        return;
    }
    if (!calculator)
        calculator = std::make_unique<CSpeedCalculator>();
    calculator->Set_limit(limit);
}

// Measuring begins with the first question: bytes are added only where a calculator exists, so
// earlier traffic is not in the first answer.
unsigned int speed_of(std::unique_ptr<CSpeedCalculator>& calculator)
{
    if (!calculator)
        calculator = std::make_unique<CSpeedCalculator>();
    return calculator->Get_speed();
}
}

void CNetSocketCoreBase::Set_max_send_speed(unsigned int bytes_per_second)
{
    set_limit(m_send_speed, bytes_per_second);
}

void CNetSocketCoreBase::Set_max_receive_speed(unsigned int bytes_per_second)
{
    set_limit(m_receive_speed, bytes_per_second);
}

unsigned int CNetSocketCoreBase::Get_send_speed()
{
    return speed_of(m_send_speed);
}

unsigned int CNetSocketCoreBase::Get_receive_speed()
{
    return speed_of(m_receive_speed);
}

// Only calculators that exist at this moment are suspended, and their counts are reset as well;
// limits stay with them for Resume_speed.
void CNetSocketCoreBase::Suspend_speed()
{
    for (CSpeedCalculator* calculator : {m_send_speed.get(), m_receive_speed.get()})
        if (calculator)
        {
            calculator->Set_suspended(true);
            calculator->Reset();
        }
}

void CNetSocketCoreBase::Resume_speed()
{
    for (CSpeedCalculator* calculator : {m_send_speed.get(), m_receive_speed.get()})
        if (calculator)
            calculator->Set_suspended(false);
}

// Safe to repeat in its accounting: m_ended keeps the released memory from being noted twice, and
// the emptied m_limiter_ip keeps the address from being given back twice. The sizes are read
// before the buffers are cleared, since afterwards they would no longer tell what was held.
void CNetSocketCoreBase::Disconnected()
{
    LOG_PRINTF(255, log_source, "CNetSocketCoreBase::Disconnected", "disconnected,set state to ETS_Initialized");
    m_state = ETS_Initialized;
    // What a server's connection held goes back to the allocator with it (most of all
    // what a peer that stopped reading made it keep): a burst of them that has ended is
    // given back to the system.
    if (m_accepted && !m_ended)
        CMemoryTrim::Instance().Note_release(m_send_queue.Get_held() + m_read_buffer.Get_capacity());
    m_ended = true;
    if (!m_limiter_ip.empty())
    {
        CIpLimiterManager::Instance().Disconnected(m_limiter_ip.c_str());
        m_limiter_ip.clear();
    }
    m_speed_timer.Stop();
    m_send_queue.Clear();
    m_read_buffer.Clear();
    for (CSpeedCalculator* calculator : {m_send_speed.get(), m_receive_speed.get()})
        if (calculator)
            calculator->Reset();
    m_receive_timer.Stop();
    m_send_timer.Stop();
}
