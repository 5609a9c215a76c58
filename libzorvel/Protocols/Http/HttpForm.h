// The body of a multipart/form-data POST: named text parameters and named files. The
// form knows its exact length in advance, writes the parameter parts itself, and for each
// file writes the part header and asks the client's user for the file's bytes; the user
// ends each file with Send_form_file_over, and the closing boundary follows the last.
// Part headers are built to whatever length their names and paths need.
#pragma once

#include <map>
#include <string>

class CHttpClientConnectionCore;

class CHttpForm
{
public:
    CHttpForm();

    void Add_parameter(const char* name, const char* value);
    // size: the number of bytes that will be sent for the file.
    void Add_file(const char* name, const char* path, unsigned long long size);
    const char* Generate_boundary();
    const char* Get_boundary() const { return m_boundary.c_str(); }
    void Set_connection(CHttpClientConnectionCore* connection) { m_connection = connection; }
    bool Is_valid() const { return !m_parameters.empty() || !m_files.empty(); }
    // Empties both maps and forgets the connection; the boundary stays.
    void Clear();
    unsigned long long Calculate_length() const;
    // False when a name or path holds CR or LF or '"': it would end its part header early.
    bool Is_writable() const;
    void Send();
    void Send_file_over();

private:
    struct SFile
    {
        std::string path;
        unsigned long long size = 0;
    };

    void Send_next_file();
    void write(const std::string& text);
    std::string parameter_part(const std::string& name, const std::string& value) const;
    std::string file_part(const std::string& name, const SFile& file) const;

    std::map<std::string, std::string> m_parameters;
    std::map<std::string, SFile> m_files;
    std::string m_boundary;
    CHttpClientConnectionCore* m_connection = nullptr;  // not owned: the connection sending the form owns it
    size_t m_next_file = 0;
};
