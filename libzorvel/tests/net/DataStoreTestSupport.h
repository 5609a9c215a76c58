// Data-store servers for the protocol tests, run from Debian's packages on 127.0.0.1 in
// the test's folder: MariaDB (a data folder of its own, users made by an init file) and
// memcached. A port taken between choosing and binding makes the server exit: it is
// started again on another port.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "libzorvel/tests/net/NetTestSupport.h"

// MariaDB with the users "withpw" (password "se;cret", all rights on database "shop") and
// "nopw" (no password). With certificate and key it offers TLS.
class CMariadb : public CServerProcess
{
public:
    explicit CMariadb(const std::string& folder, const std::string& certificate = "", const std::string& key = "")
    {
        std::string data = folder + "/data";
        // Every server start removes the temporary tables it finds in its tmpdir: one of
        // its own keeps the tables of servers starting alongside.
        std::string tmpdir = folder + "/tmp";
        mkdir(tmpdir.c_str(), 0755);
        CChildProcess install({"/usr/bin/mariadb-install-db", "--no-defaults", "--user=root", "--datadir=" + data,
                               "--auth-root-authentication-method=normal", "--skip-test-db",
                               "--tmpdir=" + tmpdir},
                              folder + "/install.log");
        if (!install.Wait_exit())
        {
            Report(folder);
            return;
        }
        Write_init(folder + "/init.sql");
        Start(
            [&](unsigned short port) {
                std::vector<std::string> arguments{"/usr/sbin/mariadbd", "--no-defaults", "--user=root",
                                                   "--datadir=" + data, "--tmpdir=" + tmpdir,
                                                   "--socket=" + folder + "/mysqld.sock",
                                                   "--pid-file=" + folder + "/mysqld.pid",
                                                   "--port=" + std::to_string(port), "--bind-address=127.0.0.1",
                                                   "--skip-networking=0", "--log-error=" + folder + "/error.log",
                                                   "--init-file=" + folder + "/init.sql", "--skip-name-resolve",
                                                   "--innodb-buffer-pool-size=16M", "--skip-log-bin"};
                if (!certificate.empty())
                {
                    arguments.push_back("--ssl-cert=" + certificate);
                    arguments.push_back("--ssl-key=" + key);
                }
                return arguments;
            },
            folder + "/mysqld.out",
            // The users exist once the init file has run, before this line is logged.
            [folder] {
                std::ifstream log(folder + "/error.log");
                std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
                return text.find("ready for connections") != std::string::npos;
            });
        if (!Started())
            Report(folder);
    }

private:
    // Why the server did not start: its logs, on the test's output.
    static void Report(const std::string& folder)
    {
        for (const char* name : {"/install.log", "/error.log", "/mysqld.out"})
        {
            std::ifstream log(folder + name);
            std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            fprintf(stderr, "--- %s%s\n%s\n", folder.c_str(), name, text.c_str());
        }
    }

    static void Write_init(const std::string& path)
    {
        FILE* file = fopen(path.c_str(), "w");
        fputs("CREATE USER 'withpw'@'%' IDENTIFIED BY 'se;cret';\n"
              "CREATE USER 'nopw'@'%';\n"
              "CREATE DATABASE shop;\n"
              "GRANT ALL ON shop.* TO 'withpw'@'%';\n",
              file);
        fclose(file);
    }
};

// A memcached instance (binary protocol, no UDP).
class CMemcached : public CServerProcess
{
public:
    explicit CMemcached(const std::string& folder)
    {
        Start(
            [&](unsigned short port) {
                return std::vector<std::string>{"/usr/bin/memcached", "-u", "root", "-l", "127.0.0.1",
                                                "-p", std::to_string(port), "-U", "0", "-B", "binary",
                                                "-m", "16", "-t", "1"};
            },
            folder + "/memcached.out");
    }

    // Stops the server: its connections close, new ones are refused.
    void Stop() { Stop_process(); }
};
