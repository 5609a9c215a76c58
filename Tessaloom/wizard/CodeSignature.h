// Whether a downloaded file comes from the maker unchanged: a detached signature beside the
// file (the same name with ".sig"), made over the file's SHA-256 digest with the maker's
// private key, checked against the maker's public key. The public key ships beside the
// executable; the registry value "signature_key" may name another key file.
#pragma once

#include <cstddef>
#include <string>

// The signature file of path.
std::string Signature_path_of(const std::string& path);
// The public key file in force.
std::string Get_signature_key_file();
// True only when path and its signature file can be read and the signature verifies with
// the key in force.
bool Verify_code_signature(const std::string& path);
bool Verify_code_signature(const std::string& path, const std::string& key_file);
// The same check over bytes held in memory (a document fetched and its signature).
bool Verify_signature(const void* content, size_t content_size, const void* signature, size_t signature_size,
                      const std::string& key_file);
