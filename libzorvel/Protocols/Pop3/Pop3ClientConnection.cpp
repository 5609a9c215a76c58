#include "libzorvel/Protocols/Pop3/Pop3ClientConnection.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "libzorvel/Utilities/StringUtil.h"

namespace
{
// The greeting: reported once the login can go out (after TLS, when that is used).
class CPop3ClientCommandNone final : public CPop3ClientCommand
{
public:
    using CPop3ClientCommand::CPop3ClientCommand;
    bool Handle_status(bool ok, const char*) override;
};

// A one-line answer reported through one result operation.
template <void (IPop3ClientCallback::*Report)(CPop3ClientConnection, bool)>
class CPop3ClientCommandResult final : public CPop3ClientCommand
{
public:
    using CPop3ClientCommand::CPop3ClientCommand;
    bool Handle_status(bool ok, const char*) override
    {
        if (IPop3ClientCallback* receiver = callback())
            (receiver->*Report)(connection(), ok);
        return true;
    }
};
using CPop3ClientCommandUser = CPop3ClientCommandResult<&IPop3ClientCallback::User_result>;
using CPop3ClientCommandPass = CPop3ClientCommandResult<&IPop3ClientCallback::Pass_result>;
using CPop3ClientCommandQuit = CPop3ClientCommandResult<&IPop3ClientCallback::Quit_result>;
using CPop3ClientCommandDele = CPop3ClientCommandResult<&IPop3ClientCallback::Dele_result>;

class CPop3ClientCommandRetr final : public CPop3ClientCommand
{
public:
    using CPop3ClientCommand::CPop3ClientCommand;
    bool Handle_status(bool ok, const char*) override
    {
        if (IPop3ClientCallback* receiver = callback())
            receiver->Retr_result(connection(), ok);
        return !ok;
    }
    void Handle_data(const char* line, unsigned length) override
    {
        if (IPop3ClientCallback* receiver = callback())
            receiver->Retr_data(connection(), line, length);
    }
    void Handle_data_over() override
    {
        if (IPop3ClientCallback* receiver = callback())
            receiver->Retr_data_over(connection());
    }
    bool Streams_to_caller() const override { return true; }
};

// UIDL with a message number has a one-line answer; without one, a listing follows a
// "+OK", whatever text comes with it.
class CPop3ClientCommandUidl final : public CPop3ClientCommand
{
public:
    CPop3ClientCommandUidl(CPop3ClientConnectionCore* core, bool listing) : CPop3ClientCommand(core), m_listing(listing)
    {
    }
    bool Handle_status(bool ok, const char* text) override
    {
        if (ok && m_listing)
            return false;
        // A failure is reported with or without text: a caller waiting for the list
        // would otherwise wait for ever.
        if (ok)
            add(text);
        if (IPop3ClientCallback* receiver = callback())
            receiver->Uidl_result(connection(), ok, m_ids);
        return true;
    }
    void Handle_data(const char* line, unsigned length) override
    {
        m_lines += 1;
        m_bytes += length;
        if (m_lines > CPop3ClientConnectionCore::max_listing_lines ||
            m_bytes > CPop3ClientConnectionCore::max_listing_bytes)
            return m_core->Abandon("listing too long");
        add(line);
    }
    void Handle_data_over() override
    {
        if (IPop3ClientCallback* receiver = callback())
            receiver->Uidl_result(connection(), true, m_ids);
    }

private:
    void add(const char* text)
    {
        const char* blank = strchr(text, ' ');
        if (!blank)
            return;
        m_ids[static_cast<unsigned>(atoi(text))] = CStringUtil::Trim(blank);
    }

    bool m_listing;
    unsigned m_lines = 0;
    unsigned long long m_bytes = 0;
    std::map<unsigned, std::string> m_ids;
};

// The capability list: only whether STLS is in it matters.
class CPop3ClientCommandCapa final : public CPop3ClientCommand
{
public:
    using CPop3ClientCommand::CPop3ClientCommand;
    bool Handle_status(bool ok, const char*) override
    {
        if (ok)
            return false;
        m_core->Capabilities(false);
        return true;
    }
    void Handle_data(const char* line, unsigned) override
    {
        std::string capability = CStringUtil::Trim(line);
        if (strcasecmp(capability.c_str(), "STLS") == 0)
            m_stls = true;
    }
    void Handle_data_over() override { m_core->Capabilities(m_stls); }

private:
    bool m_stls = false;
};

class CPop3ClientCommandStls final : public CPop3ClientCommand
{
public:
    using CPop3ClientCommand::CPop3ClientCommand;
    bool Handle_status(bool ok, const char*) override
    {
        m_core->Stls_answer(ok);
        return true;
    }
};

bool CPop3ClientCommandNone::Handle_status(bool ok, const char*)
{
    m_core->Greeting(ok);
    return true;
}
}  // namespace

CPop3ClientConnection CPop3ClientCommand::connection()
{
    return CPop3ClientConnection(m_core);
}

IPop3ClientCallback* CPop3ClientCommand::callback()
{
    return m_core->Get_callback();
}

std::unique_ptr<CPop3ClientCommand> CPop3ClientCommand::Make(const SPop3Command& record,
                                                             CPop3ClientConnectionCore* core)
{
    switch (record.type)
    {
    case EPC_None:
        return std::make_unique<CPop3ClientCommandNone>(core);
    case EPC_User:
        return std::make_unique<CPop3ClientCommandUser>(core);
    case EPC_Pass:
        return std::make_unique<CPop3ClientCommandPass>(core);
    case EPC_Quit:
        return std::make_unique<CPop3ClientCommandQuit>(core);
    case EPC_Retr:
        return std::make_unique<CPop3ClientCommandRetr>(core);
    case EPC_Dele:
        return std::make_unique<CPop3ClientCommandDele>(core);
    case EPC_Uidl:
        return std::make_unique<CPop3ClientCommandUidl>(core, record.first_argument.empty());
    default:
        return nullptr;
    }
}

SPop3Command CPop3ClientConnection::record(EPop3Command type, const char* word, const char* argument)
{
    SPop3Command command;
    command.type = type;
    command.command = word;
    command.first_argument = argument ? argument : "";
    return command;
}

CPop3ClientConnectionCore::CPop3ClientConnectionCore(IPop3ClientCallback* callback)
    : m_socket(this), m_callback(callback), m_timer(this)
{
}

CPop3ClientConnectionCore::~CPop3ClientConnectionCore()
{
    m_timer.Stop();
    if (m_tls)
        m_tls.Set_callback(nullptr);
    m_socket.Set_callback(nullptr);
}

CPop3ClientConnection CPop3ClientConnectionCore::handle()
{
    return CPop3ClientConnection(this);
}

int CPop3ClientConnectionCore::Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
{
    m_owner.Take();
    if (m_tls)
    {
        // A new connection starts in clear on the plain socket again.
        m_tls.Set_callback(nullptr);
        m_tls.Detach();
        m_tls = CTlsConnection();
        m_socket.Set_callback(this);
    }
    int result = m_socket.Connect(host, port, async, timeout_ms);
    if (result == 0 && !async)
        ConnectionResult(m_socket, -1);  // connected already: await the greeting, report nothing
    return result;
}

int CPop3ClientConnectionCore::Queue(SPop3Command record)
{
    if (record.Has_line_break())
        return 22;
    m_queue.push_back(std::move(record));
    send_next();
    return 0;
}

void CPop3ClientConnectionCore::Disconnect()
{
    m_owner.Check("CPop3ClientConnectionCore::Disconnect");
    if (m_tls)
        m_tls.Disconnect(false);
    else
        m_socket.Disconnect(false);
}

void CPop3ClientConnectionCore::ConnectionResult(CNetSocket, int result)
{
    CBusy busy(this);
    if (result <= 0)
    {
        // The greeting is awaited before anything queued goes out (also what the caller
        // queues from inside Connecting_result); an answer still awaited from an earlier
        // connection will never come.
        m_next.reset();
        m_outstanding = CPop3ClientCommand::Make(SPop3Command(), this);
        m_reply_state = 0;
        m_line.Clear();
        m_negotiating = false;
        m_drop_rest = false;
        m_closed_reported = false;
        restart_timer();
    }
    if (result >= 0 && m_callback)
        m_callback->Connecting_result(handle(), result);
}

void CPop3ClientConnectionCore::ConnectionClosed(CNetSocket)
{
    CBusy busy(this);
    report_closed();
}

void CPop3ClientConnectionCore::Connection_closed(CTlsConnection)
{
    CBusy busy(this);
    report_closed();
}

void CPop3ClientConnectionCore::report_closed()
{
    m_timer.Stop();
    // A TLS stream reports its own end and then the socket's: the caller hears one.
    if (m_closed_reported)
        return;
    m_closed_reported = true;
    if (m_callback)
        m_callback->Connection_closed(handle());
}

void CPop3ClientConnectionCore::Connection_result(CTlsConnection, int result)
{
    CBusy busy(this);
    if (result == 0)
    {
        negotiated();
        return;
    }
    // The TLS layer has closed the socket, from inside its data event.
    m_timer.Stop();
    if (m_callback)
        m_callback->Error(handle(), "TLS handshake failed");
    report_closed();
}

void CPop3ClientConnectionCore::DataReceived(CNetSocket, const char* data, unsigned int length)
{
    CBusy busy(this);
    receive(data, length);
}

void CPop3ClientConnectionCore::Data_received(CTlsConnection, const char* data, unsigned int length)
{
    CBusy busy(this);
    receive(data, length);
}

void CPop3ClientConnectionCore::Time_out(CSimpleTimer*)
{
    CBusy busy(this);
    if (!m_outstanding && !m_negotiating)
        return;
    if (m_callback)
        m_callback->Receive_timeout(handle());
    // A server that stopped answering would hold the command for ever. The socket need
    // not report a close its owner made (over TLS it often does not): the end is
    // reported here.
    end_connection();
}

void CPop3ClientConnectionCore::restart_timer()
{
    if (m_timeout_ms > 0)
        m_timer.Start(static_cast<long>(m_timeout_ms), false);
}

void CPop3ClientConnectionCore::receive(const char* data, unsigned length)
{
    const char* end = data + length;
    while (data < end)
    {
        const char* feed = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(end - data)));
        unsigned piece = static_cast<unsigned>((feed ? feed + 1 : end) - data);
        if (m_line.Get_length() + piece > max_line_length)
        {
            m_line.Clear();
            Abandon("line too long");
            return;
        }
        m_line.Append(data, piece);
        data += piece;
        if (!feed)
            return;
        // The handler may replace the buffer's content: hand it a copy's handle.
        CDynamicBufferBase<char> line = m_line;
        m_line = CDynamicBufferBase<char>();
        handle_line(line.Get_data(), line.Get_length());
        if (m_drop_rest || If_should_delete())
            return;
    }
}

void CPop3ClientConnectionCore::handle_line(const char* line, unsigned length)
{
    if (m_reply_state == 1)
    {
        if (length == 3 && memcmp(line, ".\r\n", 3) == 0)
        {
            m_reply_state = 0;
            if (m_outstanding)
                m_outstanding->Handle_data_over();
            finish_outstanding();
            return;
        }
        // A line that begins with the terminator's dot was stuffed with one more.
        if (line[0] == '.')
        {
            ++line;
            --length;
        }
        if (m_outstanding)
        {
            if (m_outstanding->Streams_to_caller())
                restart_timer();
            m_outstanding->Handle_data(line, length);
        }
        return;
    }

    bool ok = line[0] == '+';
    const char* blank = static_cast<const char*>(memchr(line, ' ', length));
    const char* text = blank ? blank + 1 : "";
    if (!m_outstanding)
    {
        if (m_callback)
            m_callback->Error(handle(), text);
        return;
    }
    std::string trimmed = CStringUtil::Trim(text);
    bool finished = m_outstanding->Handle_status(ok, trimmed.c_str());
    if (!finished && ok)
        m_reply_state = 1;
    else
        finish_outstanding();
}

void CPop3ClientConnectionCore::finish_outstanding()
{
    m_outstanding.reset();
    send_next();
    if (!m_outstanding && !m_negotiating)
        m_timer.Stop();
}

void CPop3ClientConnectionCore::send_next()
{
    if (m_outstanding)
        return;
    if (m_next)
    {
        // A step of the negotiation goes before anything queued.
        m_outstanding = std::move(m_next);
        restart_timer();
        send(m_next_line);
        return;
    }
    if (m_negotiating || m_queue.empty())
        return;
    if (!m_socket.Is_connected())
        return;  // sent once a connection stands and has greeted
    SPop3Command record = std::move(m_queue.front());
    m_queue.pop_front();
    m_outstanding = CPop3ClientCommand::Make(record, this);
    restart_timer();
    send(record.Line());
}

void CPop3ClientConnectionCore::send(const std::string& line)
{
    m_owner.Check("CPop3ClientConnectionCore::send");
    unsigned length = static_cast<unsigned>(line.size());
    int result = m_tls ? m_tls.Send(line.data(), length) : m_socket.Send(line.data(), length);
    // A command that did not go out would be awaited for ever, and the next one would
    // take its answer.
    if (result != 0)
        Abandon("send refused");
}

void CPop3ClientConnectionCore::then_send(const char* line, std::unique_ptr<CPop3ClientCommand> command)
{
    m_next = std::move(command);
    m_next_line = line;
}

void CPop3ClientConnectionCore::Greeting(bool ok)
{
    if (ok && m_tls_mode != EPT_Never && !m_tls)
    {
        m_negotiating = true;
        then_send("CAPA\r\n", std::make_unique<CPop3ClientCommandCapa>(this));
        return;
    }
    if (m_callback)
        m_callback->Welcome(handle(), ok);
}

void CPop3ClientConnectionCore::Capabilities(bool stls)
{
    if (stls)
    {
        then_send("STLS\r\n", std::make_unique<CPop3ClientCommandStls>(this));
        return;
    }
    if (m_tls_mode == EPT_Required)
        refuse_login("the server offers no STLS");
    else
        negotiated();
}

void CPop3ClientConnectionCore::Stls_answer(bool ok)
{
    if (!ok)
    {
        // The server offered STLS: a refusal is what someone on the path would inject to
        // have the login sent in clear.
        refuse_login("the server refused STLS");
        return;
    }
    // Whatever came behind the answer was sent in clear before the handshake and is not
    // part of the protected stream.
    m_drop_rest = true;
    m_tls = CTlsConnection(this, m_socket);
    m_tls.Start_handshake();
}

void CPop3ClientConnectionCore::negotiated()
{
    m_negotiating = false;
    m_drop_rest = false;
    if (m_callback)
        m_callback->Welcome(handle(), true);
    send_next();
    if (!m_outstanding)
        m_timer.Stop();
}

void CPop3ClientConnectionCore::refuse_login(const char* text)
{
    // Nothing queued goes out: the login would travel in clear.
    Abandon(text);
}

void CPop3ClientConnectionCore::Abandon(const char* text)
{
    if (m_drop_rest && m_closed_reported)
        return;  // ended already
    m_timer.Stop();
    if (m_callback)
        m_callback->Error(handle(), text);
    end_connection();
}

void CPop3ClientConnectionCore::end_connection()
{
    // The socket reports no close of its own for one made from inside its data event.
    m_drop_rest = true;
    if (m_tls)
        m_tls.Disconnect(true);
    else
        m_socket.Disconnect(true);
    report_closed();
}
