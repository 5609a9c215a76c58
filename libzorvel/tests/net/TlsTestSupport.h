// A certificate authority of the test's own and server certificates it signs (good,
// for another host, expired, self-signed), written as PEM files into a folder. The
// client trusts the authority through SSL_CERT_FILE, as the system's roots are read.
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class CTestPki
{
public:
    explicit CTestPki(const std::string& folder) : m_folder(folder)
    {
        m_ca_key = EVP_EC_gen("P-256");
        m_ca = make_certificate("Test CA", nullptr, m_ca_key, m_ca_key, nullptr, -3600, 86400, true);
        write_certificate(m_ca, Path("ca.pem"));
    }
    ~CTestPki()
    {
        if (m_trusted)
        {
            unsetenv("SSL_CERT_FILE");
            unsetenv("SSL_CERT_DIR");
        }
        X509_free(m_ca);
        EVP_PKEY_free(m_ca_key);
    }

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // Makes the authority the process's only trusted root (roots_folder holds no other)
    // until this object goes.
    void Trust(const std::string& roots_folder)
    {
        setenv("SSL_CERT_FILE", Path("ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", roots_folder.c_str(), 1);
        m_trusted = true;
    }

    // Writes name.pem (certificate) and name.key for a server of that host name, named in
    // the subject's CN and, unless without_alt_name, in the subjectAltName.
    void Server(const std::string& name, const char* host, long not_before, long not_after, bool self_signed = false,
                bool without_alt_name = false)
    {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        const char* dns_name = without_alt_name ? nullptr : host;
        X509* certificate = self_signed
                                ? make_certificate(host, dns_name, key, key, nullptr, not_before, not_after, false)
                                : make_certificate(host, dns_name, key, m_ca_key, m_ca, not_before, not_after, false);
        write_certificate(certificate, Path(name + ".pem"));
        FILE* file = fopen(Path(name + ".key").c_str(), "w");
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(file);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }

private:
    static X509* make_certificate(const char* common_name, const char* dns_name, EVP_PKEY* key, EVP_PKEY* signer,
                                  X509* issuer, long not_before, long not_after, bool ca)
    {
        static long serial = 1;
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        X509_gmtime_adj(X509_getm_notBefore(certificate), not_before);
        X509_gmtime_adj(X509_getm_notAfter(certificate), not_after);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0);
        X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX context;
        X509V3_set_ctx(&context, issuer ? issuer : certificate, certificate, nullptr, nullptr, 0);
        add_extension(certificate, &context, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
        if (ca)
            add_extension(certificate, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(certificate, &context, NID_subject_key_identifier, "hash");
        if (dns_name)
            add_extension(certificate, &context, NID_subject_alt_name, ("DNS:" + std::string(dns_name)).c_str());
        X509_sign(certificate, signer, EVP_sha256());
        return certificate;
    }

    static void add_extension(X509* certificate, X509V3_CTX* context, int nid, const char* value)
    {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    static void write_certificate(X509* certificate, const std::string& path)
    {
        FILE* file = fopen(path.c_str(), "w");
        PEM_write_X509(file, certificate);
        fclose(file);
    }

    std::string m_folder;
    EVP_PKEY* m_ca_key = nullptr;
    X509* m_ca = nullptr;
    bool m_trusted = false;
};

// The server's end of TLS on a scripted peer's connection (once the peer has agreed to
// STARTTLS or STLS), with a certificate and key of the test's authority.
class CTlsPeerEnd
{
public:
    CTlsPeerEnd(int fd, const std::string& certificate, const std::string& key)
        : m_context(SSL_CTX_new(TLS_server_method()))
    {
        SSL_CTX_use_certificate_file(m_context, certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM);
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, fd);
        m_accepted = SSL_accept(m_ssl) == 1;
    }
    ~CTlsPeerEnd()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
    }

    bool Accepted() const { return m_accepted; }
    // Reads, answering nothing, until the client closes: what came.
    std::string Drain()
    {
        std::string received;
        char buffer[4096];
        for (int n; m_accepted && (n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
        return received;
    }

private:
    SSL_CTX* m_context;
    SSL* m_ssl = nullptr;
    bool m_accepted = false;
};
