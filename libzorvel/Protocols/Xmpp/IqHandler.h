// Incoming IQ requests: a handler type, registered with the connection under the payload's
// namespace, creates one handler per request. The handler belongs to the connection from
// its creation until Handler_over (or the connection's end); it may answer later, on the
// connection's thread.
#pragma once

#include "libzorvel/Protocols/Xmpp/Stanza.h"

class CXmppConnection;
class CXmppConnectionCore;

class CIqHandler
{
public:
    CIqHandler(CXmppConnection connection, const CStanzaIq& request);
    virtual ~CIqHandler() = default;

    virtual void Handle() = 0;
    const CStanzaIq& Get_request() const { return m_request; }

protected:
    CXmppConnection Get_connection() const;
    // Sends the answer (with the request's id, "to" = the request's "from") and deletes
    // the handler: nothing of it may be touched afterwards.
    void Handler_over(CStanzaIq& answer);
    // Ends the handler without an answer (a request that must be ignored); deletes it.
    void Handler_dropped();

private:
    CXmppConnectionCore* m_connection;  // not owned: the connection owns the handler
    CStanzaIq m_request;
};

class CIqHandlerType
{
public:
    virtual ~CIqHandlerType() = default;
    virtual CIqHandler* Create_handler(CXmppConnection connection, CStanzaIq& request) = 0;
};

// Roster pushes ("jabber:iq:roster"), registered by every connection.
class CIqHandlerRoster : public CIqHandler
{
public:
    using CIqHandler::CIqHandler;
    void Handle() override;
};

class CIqHandlerTypeRoster : public CIqHandlerType
{
public:
    CIqHandler* Create_handler(CXmppConnection connection, CStanzaIq& request) override;
};
