// What the clients that read documents over HTTP share: a core that owns an HTTP client
// connection reporting to it and forwards the connection's own events (closed, receive
// time-out) to a receiver of the client's kind, and the handle over such a core. Each
// client adds its requests and what it makes of a response.
#pragma once

#include "libzorvel/Protocols/Http/HttpClientConnection.h"

// TCore is the derived core and THandle its handle; TReportingBase is CHttpReportingCore
// or a class built on it.
template <class TCore, class THandle, class TCallback, class TReportingBase = CHttpReportingCore>
class CHttpClientForwarderCore : public TReportingBase, public IHttpClientCallback
{
public:
    explicit CHttpClientForwarderCore(TCallback* callback) : m_http(this), m_callback(callback) {}
    ~CHttpClientForwarderCore() override
    {
        if (m_http)
            m_http.Set_callback(nullptr);
    }

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms)
    {
        return m_http.Connect(host, port, async, timeout_ms);
    }
    void Set_callback(TCallback* callback) { m_callback = callback; }
    void Set_receive_timeout(long long ms) { m_http.Set_receive_timeout(ms); }

    void Connection_closed(CHttpClientConnection) override
    {
        this->Report(m_callback, [&](TCallback* callback) { callback->Connection_closed(handle()); });
    }
    void Receive_timeout(CHttpClientConnection) override
    {
        this->Report(m_callback, [&](TCallback* callback) { callback->Receive_timeout(handle()); });
    }
    void Ready_to_send_body(CHttpClientConnection) override {}
    void Data_sent(CHttpClientConnection) override {}
    void Ready_to_send_form_file(const char*) override {}

protected:
    THandle handle() { return THandle(static_cast<TCore*>(this)); }

    CHttpClientConnection m_http;
    TCallback* m_callback;  // not owned
};

template <class TCore, class TCallback>
class CHttpClientForwarder : public CRefShell<TCore>
{
public:
    CHttpClientForwarder() = default;
    // The new core's only owner is the handle (and its copies).
    explicit CHttpClientForwarder(TCallback* callback) : CRefShell<TCore>(new TCore(callback)) {}
    CHttpClientForwarder(TCore* core) : CRefShell<TCore>(core) {}

    int Connect(const char* host, unsigned short port, bool async, long long timeout_ms = 0)
    {
        return this->m_core->Connect(host, port, async, timeout_ms);
    }
    // A receiver that lets go of the connection hears nothing more from it.
    void Set_callback(TCallback* callback) { this->m_core->Set_callback(callback); }
    void Set_receive_timeout(long long ms) { this->m_core->Set_receive_timeout(ms); }
};
