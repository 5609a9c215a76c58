/*
 * Builds a multipart/form-data body from two maps, so parts go out in byte order of their names,
 * not in the order they were added. Send writes the parameters and opens the first file; each
 * Send_file_over then moves on to the next, until the closing boundary. Calculate_length counts
 * the same bytes without building them, so it must change together with the part builders.
 */
#include "libzorvel/Protocols/Http/HttpForm.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "libzorvel/Protocols/Http/HttpClientConnection.h"

CHttpForm::CHttpForm()
{
    Generate_boundary();
}

void CHttpForm::Add_parameter(const char* name, const char* value)
{
    m_parameters[name ? name : ""] = value ? value : "";
}

void CHttpForm::Add_file(const char* name, const char* path, unsigned long long size)
{
    m_files[name ? name : ""] = SFile{path ? path : "", size};
}

// The length and each part depend on the boundary, so it must stay the same from Calculate_length
// until the body is sent.
const char* CHttpForm::Generate_boundary()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[256];
    snprintf(text, sizeof text, "---------------------------%lld%d", static_cast<long long>(mktime(&local)), rand());
    m_boundary = text;
    return m_boundary.c_str();
}

void CHttpForm::Clear()
{
    m_parameters.clear();
    m_files.clear();
    m_connection = nullptr;
    m_next_file = 0;
}

std::string CHttpForm::parameter_part(const std::string& name, const std::string& value) const
{
    return "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

std::string CHttpForm::file_part(const std::string& name, const SFile& file) const
{
    return "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file.path +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

unsigned long long CHttpForm::Calculate_length() const
{
    unsigned long long b = m_boundary.size();
    // The closing line takes b + 6. The 49 is the fixed text of parameter_part; the 102 is that of
    // file_part plus the CRLF from Send_file_over. With a 40-character boundary, the lone
    // parameter a=1 gives 46 + 91 = 137.
    unsigned long long length = b + 6;
    for (const auto& [name, value] : m_parameters)
        length += b + 49 + name.size() + value.size();
    for (const auto& [name, file] : m_files)
        length += b + 102 + name.size() + file.path.size() + file.size;
    return length;
}

bool CHttpForm::Is_writable() const
{
    // Parameter values are not tested, since they stand after the part header's empty line.
    auto bad = [](const std::string& text) { return text.find_first_of("\r\n\"") != std::string::npos; };
    for (const auto& [name, value] : m_parameters)
        if (bad(name))
            return false;
    for (const auto& [name, file] : m_files)
        if (bad(name) || bad(file.path))
            return false;
    return true;
}

void CHttpForm::write(const std::string& text)
{
    if (m_connection && m_connection->Is_connected() && !text.empty())
        m_connection->Send_body(text.data(), static_cast<unsigned int>(text.size()));
}

void CHttpForm::Send()
{
    for (const auto& [name, value] : m_parameters)
        write(parameter_part(name, value));
    m_next_file = 0;
    Send_next_file();
}

void CHttpForm::Send_file_over()
{
    write("\r\n");
    Send_next_file();
}

void CHttpForm::Send_next_file()
{
    if (!m_connection)
        return;
    if (m_next_file >= m_files.size())
    {
        write("--" + m_boundary + "--\r\n");
        m_connection->Send_body_over();  // clears this form
        return;
    }
    auto file = std::next(m_files.begin(), static_cast<long>(m_next_file));
    write(file_part(file->first, file->second));
    ++m_next_file;
    // The callback may call Send_file_over before it returns, and the last file's end clears the
    // maps. Hence the copied path and the index moved on beforehand.
    std::string path = file->second.path;
    if (IHttpClientCallback* callback = m_connection->Get_callback())
        callback->Ready_to_send_form_file(path.c_str());
}
