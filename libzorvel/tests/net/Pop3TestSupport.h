// Dovecot's POP3 server on 127.0.0.1 and a free port, with its configuration, state and
// one user's Maildir in the test's folder; optionally with STLS on a certificate of the
// test's own authority. Started in the foreground as a child and stopped at the end.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "libzorvel/Protocols/Pop3/Pop3ClientConnection.h"
#include "libzorvel/tests/TempFolder.h"
#include "libzorvel/tests/net/NetTestSupport.h"

class CDovecot
{
public:
    // certificate: the stem of a PEM pair in folder ("good" for good.pem and good.key),
    // empty for a server without TLS.
    CDovecot(const std::string& folder, const std::string& user, const std::string& password,
             const std::string& certificate = "")
        : m_folder(folder), m_user(user)
    {
        const std::string& f = folder;
        for (const char* sub : {"run", "state", "home"})
            std::filesystem::create_directories(f + "/" + sub);
        for (const char* sub : {"new", "cur", "tmp"})
            std::filesystem::create_directories(Maildir() + "/" + sub);
        Write_file(f + "/passwd", user + ":{PLAIN}" + password + "\n");
        bool root = getuid() == 0;
        m_mail_uid = root ? getpwnam("nobody")->pw_uid : getuid();
        m_mail_gid = root ? getpwnam("nobody")->pw_gid : getgid();
        chmod(f.c_str(), 0755);
        chmod((f + "/passwd").c_str(), 0644);
        Give_mail();
        // A port found free can be taken before dovecot binds it: dovecot then ends, and
        // writes its pid file only once it listens.
        for (int attempt = 0; attempt < 10 && !m_started; ++attempt)
            m_started = start(certificate);
    }
    ~CDovecot() { m_process.reset(); }

    bool Started() const { return m_started; }
    unsigned short Port() const { return m_port; }
    std::string Maildir() const { return m_folder + "/home/" + m_user + "/Maildir"; }
    // Stores a message as a new mail under that file name (the server's unique id).
    void Add_message(const std::string& name, const std::string& text)
    {
        Write_file(Maildir() + "/new/" + name, text);
        Give_mail();
    }
    // The messages left in the Maildir.
    size_t Message_count() const
    {
        size_t count = 0;
        for (const char* sub : {"/new", "/cur"})
            for (auto& entry : std::filesystem::directory_iterator(Maildir() + sub))
                count += entry.is_regular_file();
        return count;
    }
    // Everything below the user's home belongs to the mail user.
    void Give_mail()
    {
        std::string home = m_folder + "/home";
        chown(home.c_str(), m_mail_uid, m_mail_gid);
        for (auto& entry : std::filesystem::recursive_directory_iterator(home))
            chown(entry.path().c_str(), m_mail_uid, m_mail_gid);
    }

private:
    bool start(const std::string& certificate)
    {
        const std::string& f = m_folder;
        m_port = Free_port();
        std::string pid_file = f + "/run/master.pid";
        std::remove(pid_file.c_str());
        // As root the mail belongs to nobody (dovecot serves no mail as root) and the
        // daemon's own users run its parts; otherwise everything runs as the caller.
        bool root = getuid() == 0;
        std::string internal_user = root ? "dovecot" : passwd_name(getuid());
        std::string login_user = root ? "dovenull" : internal_user;
        std::string mail_user = root ? "nobody" : internal_user;
        std::string chroot = root ? "" : "  chroot =\n";
        FILE* conf = fopen((f + "/dovecot.conf").c_str(), "w");
        fprintf(conf,
                "base_dir = %s/run\nstate_dir = %s/state\ninstance_name = pop3test-%u\n"
                "protocols = pop3\nlisten = 127.0.0.1\nlog_path = %s/dovecot.log\n"
                "default_internal_user = %s\ndefault_login_user = %s\nfirst_valid_uid = 1\n"
                "disable_plaintext_auth = no\nauth_mechanisms = plain\n"
                "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%%u %s/passwd\n}\n"
                "userdb {\n  driver = static\n  args = uid=%s gid=%s home=%s/home/%%u\n}\n"
                "mail_location = maildir:~/Maildir\npop3_uidl_format = %%f\n"
                "service pop3-login {\n%s  inet_listener pop3 {\n    address = 127.0.0.1\n    port = %u\n  }\n"
                "  inet_listener pop3s {\n    port = 0\n  }\n}\n"
                "service anvil {\n%s  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
                "auth_failure_delay = 0\n",
                f.c_str(), f.c_str(), m_port, f.c_str(), internal_user.c_str(), login_user.c_str(), f.c_str(),
                mail_user.c_str(), root ? "nogroup" : group_name(getgid()).c_str(), f.c_str(), chroot.c_str(),
                m_port, chroot.c_str());
        if (!root)
            fprintf(conf, "service auth {\n  user = %s\n}\n", internal_user.c_str());
        if (certificate.empty())
            fprintf(conf, "ssl = no\n");
        else
            fprintf(conf, "ssl = yes\nssl_cert = <%s/%s.pem\nssl_key = <%s/%s.key\n", f.c_str(),
                    certificate.c_str(), f.c_str(), certificate.c_str());
        fclose(conf);
        m_process = std::make_unique<CChildProcess>(
            std::vector<std::string>{"/usr/sbin/dovecot", "-F", "-c", f + "/dovecot.conf"}, f + "/dovecot.out");
        bool listening = false;
        Eventually([&] {
            FILE* pid = fopen(pid_file.c_str(), "r");
            long value = 0;
            if (pid)
            {
                if (fscanf(pid, "%ld", &value) != 1)
                    value = 0;
                fclose(pid);
            }
            listening = value == m_process->Pid() && Listens_on(value, m_port);
            return listening || !m_process->Running();
        });
        if (!listening)
            m_process.reset();
        return listening;
    }

    static std::string passwd_name(uid_t uid)
    {
        passwd* entry = getpwuid(uid);
        return entry ? entry->pw_name : std::to_string(uid);
    }
    static std::string group_name(gid_t gid) { return std::to_string(gid); }

    std::string m_folder;
    std::string m_user;
    unsigned short m_port = 0;
    uid_t m_mail_uid = 0;
    gid_t m_mail_gid = 0;
    std::unique_ptr<CChildProcess> m_process;
    bool m_started = false;
};

// A scripted server's side of one connection: whole lines in, bytes out.
class CScript
{
public:
    explicit CScript(int fd) : m_fd(fd) {}
    void Send(const std::string& text) { send(m_fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // The next line without its CR LF; empty at the end of the stream.
    std::string Line()
    {
        for (;;)
        {
            size_t feed = m_buffer.find('\n');
            if (feed != std::string::npos)
            {
                std::string line = m_buffer.substr(0, feed);
                m_buffer.erase(0, feed + 1);
                received += line + "\n";
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            char chunk[4096];
            ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return "";
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }
    // Reads until the client closes.
    void Drain()
    {
        while (!Line().empty())
        {
        }
    }

    std::string received;

private:
    int m_fd;
    std::string m_buffer;
};

// A client's user that logs in as alice with password secret at the greeting and ignores
// every event it does not override.
class CPop3Login : public IPop3ClientCallback
{
public:
    void Connecting_result(CPop3ClientConnection, int result) override { closed = result != 0; }
    void Connection_closed(CPop3ClientConnection) override { closed = true; }
    void Receive_timeout(CPop3ClientConnection) override {}
    void Error(CPop3ClientConnection, const char*) override {}
    void Welcome(CPop3ClientConnection c, bool) override
    {
        c.User("alice");
        c.Pass("secret");
    }
    void Quit_result(CPop3ClientConnection, bool) override {}
    void User_result(CPop3ClientConnection, bool) override {}
    void Pass_result(CPop3ClientConnection, bool) override {}
    void Uidl_result(CPop3ClientConnection, bool, std::map<unsigned, std::string>&) override {}
    void Retr_result(CPop3ClientConnection, bool) override {}
    void Retr_data(CPop3ClientConnection, const char*, unsigned) override {}
    void Retr_data_over(CPop3ClientConnection) override {}
    void Dele_result(CPop3ClientConnection, bool) override {}

    // The connection ended (or never stood).
    bool closed = false;
};
