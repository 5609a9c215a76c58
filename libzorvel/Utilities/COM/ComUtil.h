// Registration of in-process components under the class-identifier keys of the registry.
// The class identifier is the key name in its braced text form. Each returns 0 or an error
// number; a failed step stops the rest and undoes nothing.
#pragma once

class CComUtil
{
public:
    // Writes path as the default value of CLSID/<clsid>/InprocServer32.
    static int Register_com(const char* clsid, const char* path);
    // Deletes CLSID/<clsid> with everything below it.
    static int Unregister_com(const char* clsid);
    // Marks an existing class scriptable: CLSID/<clsid>/Programmable.
    static int Register_activex(const char* clsid);
    static int Unregister_activex(const char* clsid);
};
