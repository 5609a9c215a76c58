// A mailbox behind the POP3 server for the tests (user "alice", password "secret"), and
// pipelined exchanges with it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libzorvel/Protocols/Pop3/Pop3Server.h"
#include "libzorvel/tests/net/NetTestSupport.h"

// Messages are numbered from 1, so message n sits at messages[n - 1]. Dele only marks a message,
// and Quit with update removes the marked ones, which keeps the numbers steady in between. Retr
// and Top send their text through send_text, and a text not taken at once is remembered in
// m_sending and carried on by Data_sent. The on_ hooks let a test answer in place of the mailbox.
class CMailbox : public IPop3ServerCallback
{
public:
    struct SMessage
    {
        std::string uid;
        std::string text;
        bool deleted = false;
    };

    void New_connection(CPop3ServerConnection c) override
    {
        connections.push_back(c);
        // With 0 no time-out is set here, and whatever the connection came with stays in force.
        if (idle_timeout_ms)
            c.Set_receive_timeout(idle_timeout_ms);
        c.Send_response(true, "ready");
    }
    void Connection_closed(CPop3ServerConnection c) override
    {
        ++closed;
        // An unfinished message is forgotten with its connection, so the map keeps no pointer into
        // the text for a client that is gone.
        m_sending.erase(c);
        connections.erase(std::remove(connections.begin(), connections.end(), c), connections.end());
    }
    void User(CPop3ServerConnection c, const char* name) override
    {
        // The hook takes over the whole answer. m_user_ok then keeps its earlier value, and a
        // following Pass is judged by that.
        if (on_user)
            return on_user(c);
        m_user_ok = std::string(name) == "alice";
        c.Send_response(m_user_ok, m_user_ok ? "alice" : "no such user");
    }
    void Pass(CPop3ServerConnection c, const char* password) override
    {
        bool ok = m_user_ok && std::string(password) == "secret";
        c.Send_response(ok, ok ? "logged in" : "login failed");
    }
    void Quit(CPop3ServerConnection c, bool update) override
    {
        // Marked messages leave the vector only here. Erasing moves the later ones down, so their
        // numbers change: with 1 marked, the old 2 becomes 1.
        if (update)
            messages.erase(std::remove_if(messages.begin(), messages.end(), [](auto& m) { return m.deleted; }),
                           messages.end());
        c.Send_response(true, "bye");
        c.Disconnect(false);
    }
    void Stat(CPop3ServerConnection c) override
    {
        unsigned long long size = 0;
        unsigned count = 0;
        for (auto& m : messages)
            if (!m.deleted)
                size += m.text.size(), ++count;
        c.Send_stat_response(count, size);
    }
    void List(CPop3ServerConnection c, unsigned index) override
    {
        // Index 0 asks for the whole list; any other index asks for that one message and gets a
        // single line.
        if (index)
        {
            if (SMessage* m = find(index))
                c.Send_index_list_response(index, m->text.size());
            else
                c.Send_response(false, "no such message");
            return;
        }
        c.Send_response(true, (std::to_string(messages.size()) + " messages").c_str(), false);
        // Marked messages are skipped but still use up their number: with the second of three
        // marked, the lines sent are for 1 and 3.
        for (unsigned i = 1; i <= messages.size(); ++i)
            if (!messages[i - 1].deleted)
                c.Send_list_response_body(i, messages[i - 1].text.size());
        c.Send_response_body_over();
    }
    void Retr(CPop3ServerConnection c, unsigned index) override
    {
        // The lookup comes before the hook, so on_retr is called only for a message that exists
        // and is not marked.
        SMessage* m = find(index);
        if (!m)
            return (void)c.Send_response(false, "no such message");
        if (on_retr)
            return on_retr(c, index);
        c.Send_response(true, "", false);
        send_text(c, m->text);
    }
    void Dele(CPop3ServerConnection c, unsigned index) override
    {
        // A message already marked is not found, so a second Dele of the same number is answered
        // with "no such message".
        SMessage* m = find(index);
        if (m)
            m->deleted = true;
        c.Send_response(m != nullptr, m ? "deleted" : "no such message");
    }
    void Noop(CPop3ServerConnection c) override
    {
        if (!hold_noop)
            c.Send_response(true, "");
    }
    void Rset(CPop3ServerConnection c) override
    {
        for (auto& m : messages)
            m.deleted = false;
        c.Send_response(true, "");
    }
    void Top(CPop3ServerConnection c, unsigned index, unsigned lines) override
    {
        SMessage* m = find(index);
        if (!m)
            return (void)c.Send_response(false, "no such message");
        if (on_top)
            return on_top(c, index, lines);
        c.Send_response(true, "", false);
        // The limit has to be set before the text is handed over. send_text still passes the full
        // text, and the cut is left to the connection.
        c.Set_max_sending_lines(lines);
        send_text(c, m->text);
    }
    void Uidl(CPop3ServerConnection c, unsigned index) override
    {
        if (index)
        {
            if (SMessage* m = find(index))
                c.Send_index_uidl_response(index, m->uid.c_str());
            else
                c.Send_response(false, "no such message");
            return;
        }
        c.Send_response(true, "", false);
        for (unsigned i = 1; i <= messages.size(); ++i)
            if (!messages[i - 1].deleted)
                c.Send_uidl_response_body(i, messages[i - 1].uid.c_str());
        c.Send_response_body_over();
    }
    void Receive_timeout(CPop3ServerConnection) override { ++timeouts; }
    // Does nothing unless a message is under way on this connection, so it may be called after any
    // other reply too.
    void Data_sent(CPop3ServerConnection c) override { pump(c); }

    std::vector<SMessage> messages;
    // The most a connection held unsent while a message was given to it in pieces.
    unsigned held_most = 0;
    bool give_whole = false;
    // What the last Send_mail_body of a message given whole returned.
    int given = -1;
    std::vector<CPop3ServerConnection> connections;
    bool hold_noop = false;
    unsigned long long idle_timeout_ms = 0;
    int closed = 0;
    int timeouts = 0;
    std::function<void(CPop3ServerConnection)> on_user;
    std::function<void(CPop3ServerConnection, unsigned)> on_retr;
    std::function<void(CPop3ServerConnection, unsigned, unsigned)> on_top;

private:
    // The message text goes whole when give_whole is set; otherwise in pieces, each as
    // the client has drained the last.
    void send_text(CPop3ServerConnection c, const std::string& text)
    {
        if (give_whole)
        {
            given = c.Send_mail_body(text.data(), static_cast<unsigned>(text.size()));
            c.Send_mail_body_over();
            return;
        }
        // Keeps the address of the text, not a copy: messages must not be changed or reallocated
        // until pump has finished with it.
        m_sending[c] = {&text, 0};
        pump(c);
    }
    void pump(CPop3ServerConnection c)
    {
        auto sending = m_sending.find(c);
        if (sending == m_sending.end())
            return;
        const std::string& text = *sending->second.text;
        size_t& offset = sending->second.offset;
        unsigned taken = 0;
        // Offers all that is left and learns how much was accepted. For a text of 100 bytes with
        // 60 taken, offset becomes 60; on result 11 the next Data_sent offers the remaining 40.
        int result = c.Send_mail_body(text.data() + offset, static_cast<unsigned>(text.size() - offset), &taken);
        offset += taken;
        held_most = std::max(held_most, c.Get_write_cache_length());
        if (result == 11)
            return;  // Data_sent brings the rest
        // The entry goes first, so a Data_sent that follows the end mark finds nothing to resume.
        // text and offset refer into or through this entry and must not be used below. Results
        // other than 11 all end here, failures included.
        m_sending.erase(sending);
        c.Send_mail_body_over();
    }

    struct SSending
    {
        const std::string* text;  // not owned: the mailbox's
        size_t offset;
    };
    std::map<CPop3ServerConnection, SSending> m_sending;

    SMessage* find(unsigned index)
    {
        // The test for index >= 1 must come first, since index - 1 would wrap round for 0. The
        // pointer is valid only until messages next changes.
        return index >= 1 && index <= messages.size() && !messages[index - 1].deleted ? &messages[index - 1] : nullptr;
    }

    bool m_user_ok = false;
};

// Sends the text at once (pipelined commands) and collects the answers until the server
// closes.
inline std::string Exchange(unsigned short port, const std::string& sent)
{
    // The text has to make the server close, for instance by ending with QUIT, or Wait_closed
    // fails. That failure is an EXPECT, because an ASSERT cannot be used in a function that
    // returns a value; what did arrive is still returned.
    CRawClient client(port);
    client.Send(sent);
    EXPECT_TRUE(client.Wait_closed()) << sent;
    return client.received;
}
