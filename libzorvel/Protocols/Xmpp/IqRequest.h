// Outgoing IQ requests: each builds its own stanza and handles its own answer. Once handed
// to the connection (Send_iq) a request belongs to it until its answer has been handled,
// so it never outlives the connection and holds it without a reference.
#pragma once

#include "libzorvel/Protocols/Xmpp/RosterContact.h"

class CXmppConnection;
class CXmppConnectionCore;

class CIqRequest
{
public:
    CIqRequest() = default;
    virtual ~CIqRequest() = default;

    virtual CStanzaIq Build_stanza() = 0;
    // Called once with the answer; ok is false for an answer of type "error".
    virtual void Handle_result(CStanzaIq& answer, bool ok) = 0;

protected:
    CXmppConnection Get_connection() const;
    CXmppConnectionCore* Get_connection_core() const { return m_connection; }

private:
    friend class CXmppConnectionCore;
    CXmppConnectionCore* m_connection = nullptr;  // not owned; set by Send_iq
};

// Binds the resource that the server chooses.
class CIqRequestBind : public CIqRequest
{
public:
    CStanzaIq Build_stanza() override;
    void Handle_result(CStanzaIq& answer, bool ok) override;
};

class CIqRequestRosterGet : public CIqRequest
{
public:
    CStanzaIq Build_stanza() override;
    void Handle_result(CStanzaIq& answer, bool ok) override;
};

// Sends the contact's own item element (shared with the caller's contact).
class CIqRequestRosterSet : public CIqRequest
{
public:
    explicit CIqRequestRosterSet(const CRosterContact& contact) : m_contact(contact) {}
    CStanzaIq Build_stanza() override;
    void Handle_result(CStanzaIq& answer, bool ok) override;

protected:
    CRosterContact m_contact;
};

// As the set, with "subscription" = "remove" on the (shared) item.
class CIqRequestRosterDelete : public CIqRequestRosterSet
{
public:
    explicit CIqRequestRosterDelete(const CRosterContact& contact);
    void Handle_result(CStanzaIq& answer, bool ok) override;
};
