// Mail servers for the SMTP tests, on 127.0.0.1 and a free port, with their files in the
// test's folder: aiosmtpd run by a small script of the test's own (AUTH LOGIN for
// alice/secret, optionally STARTTLS with a certificate of the test's authority; every
// accepted mail is written as one JSON file), and postfix's smtp-sink.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libzorvel/tests/net/NetTestSupport.h"

inline const char* aiosmtpd_script = R"PY(
import json, os, signal, ssl, sys, threading
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

port, folder, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]

class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        return responses
    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.startswith('refused'):
            return '550 no such user'
        envelope.rcpt_tos.append(address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        name = os.path.join(folder, 'mail%d.json' % len([f for f in os.listdir(folder) if f.startswith('mail')]))
        with open(name + '.tmp', 'w') as out:
            json.dump({'helo': session.host_name, 'from': envelope.mail_from, 'to': envelope.rcpt_tos,
                       'data': envelope.content.decode('latin-1'), 'tls': session.ssl is not None,
                       'login': getattr(session, 'login_seen', '') if session.authenticated else ''}, out)
        os.rename(name + '.tmp', name)
        return '250 OK'

def authenticate(server, session, envelope, mechanism, data):
    session.login_seen = mechanism + ' ' + data.login.decode('latin-1')
    return AuthResult(success=data.login == b'alice' and data.password == b'secret', handled=False)

options = dict(authenticator=authenticate, auth_require_tls=False)
if mode == 'starttls':
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(folder, 'server.pem'), os.path.join(folder, 'server.key'))
    options = dict(authenticator=authenticate, tls_context=context, auth_require_tls=True)
controller = Controller(Handler(), hostname='127.0.0.1', port=port, **options)
controller.start()
open(os.path.join(folder, 'ready'), 'w').close()
signal.sigwait([signal.SIGTERM, signal.SIGINT])
controller.stop()
)PY";

// aiosmtpd in folder; mode "plain" (AUTH offered in the clear) or "starttls" (AUTH only
// after STARTTLS; folder must hold server.pem and server.key).
class CAiosmtpd : public CServerProcess
{
public:
    CAiosmtpd(const std::string& folder, const std::string& mode) : m_folder(folder)
    {
        std::ofstream(folder + "/server.py") << aiosmtpd_script;
        Start(
            [&](unsigned short port) {
                return std::vector<std::string>{"/usr/bin/python3", folder + "/server.py", std::to_string(port), folder,
                                                mode};
            },
            folder + "/aiosmtpd.log", [this] { return std::filesystem::exists(m_folder + "/ready"); });
    }

    // The stored mails, each as its JSON text.
    std::vector<std::string> Mails() const
    {
        std::vector<std::string> mails;
        for (int i = 0; std::filesystem::exists(Mail_path(i)); ++i)
        {
            std::stringstream text;
            text << std::ifstream(Mail_path(i)).rdbuf();
            mails.push_back(text.str());
        }
        return mails;
    }

private:
    std::string Mail_path(int i) const { return m_folder + "/mail" + std::to_string(i) + ".json"; }

    std::string m_folder;
};

// postfix's smtp-sink: accepts every mail and every login; with dump each mail is
// written as a file into folder/dump (by the unprivileged user it runs as).
class CSmtpSink : public CServerProcess
{
public:
    explicit CSmtpSink(const std::string& folder, std::vector<std::string> options = {}, bool dump = true)
        : m_dump(folder + "/dump")
    {
        std::filesystem::create_directory(m_dump);
        chmod(folder.c_str(), 0711);
        chmod(m_dump.c_str(), 0777);
        std::vector<std::string> arguments{"/usr/sbin/smtp-sink", "-u", "nobody"};
        if (dump)
            arguments.insert(arguments.end(), {"-d", m_dump + "/%M."});
        arguments.insert(arguments.end(), options.begin(), options.end());
        Start(
            [&](unsigned short port) {
                std::vector<std::string> with_port = arguments;
                with_port.push_back("127.0.0.1:" + std::to_string(port));
                with_port.push_back("64");
                return with_port;
            },
            folder + "/smtp-sink.log");
    }

    // The dumped mails' texts.
    std::vector<std::string> Dumps() const
    {
        std::vector<std::string> dumps;
        for (const auto& entry : std::filesystem::directory_iterator(m_dump))
        {
            std::stringstream text;
            text << std::ifstream(entry.path()).rdbuf();
            dumps.push_back(text.str());
        }
        return dumps;
    }

private:
    std::string m_dump;
};

// A scripted SMTP peer: sends the greeting, then answers each received line (CR LF or LF
// ended) with what answer gives for it (close_now: it closes the connection instead);
// keeps every byte received.
class CScriptedServer
{
public:
    CScriptedServer(std::string greeting, std::function<std::string(const std::string&)> answer)
        : m_greeting(std::move(greeting)), m_answer(std::move(answer)), m_peer([this](int fd) { serve(fd); })
    {
    }
    static constexpr const char* close_now = "\x04close";

    unsigned short Port() const { return m_peer.Port(); }
    std::string Received() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }

private:
    void serve(int fd)
    {
        send(fd, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL);
        std::string pending;
        char buffer[4096];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_received.append(buffer, static_cast<size_t>(n));
            }
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;)
            {
                std::string line = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                std::string reply = m_answer(line);
                if (reply == close_now)
                    return (void)shutdown(fd, SHUT_RDWR);
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }

    std::string m_greeting;
    std::function<std::string(const std::string&)> m_answer;
    mutable std::mutex m_lock;
    std::string m_received;
    CPeer m_peer;
};
