// The application's registry: one object of every filter type and every file type, indexed
// for the wizard's dialogs, the file-open dialog's filter text, which loader reads a file,
// and the modified flag of the current work. Read-only after construction (also from the
// batch run's workers), except for the modified flag, which only the UI thread writes.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tessaloom/formats/ImageLoader.h"
#include "libzorvel/Utilities/Singleton.h"

class CFileType;
class CFilterType;

struct SFilterGroup
{
    int group;
    std::string name;
    unsigned count;
};

class CPallworthManager : public CSingleton<CPallworthManager, 128>
{
    friend class CSingleton<CPallworthManager, 128>;

public:
    // Groups 0 to 3 in order, empty ones with count 0.
    std::list<SFilterGroup> Get_groups() const;
    // A group's types in registration order; 4: all groups joined in group order.
    std::list<CFilterType*> Get_filter_types(int group) const;
    CFilterType* Find_filter_type(const char* key) const;
    const std::string& Get_open_filter() const { return m_open_filter; }
    // The extension (any case, no dot) is registered and its type can be read.
    bool Is_supported(const char* extension) const;
    CFileType* Get_file_type(const char* path) const;
    // A loader for the file's type; an ImageMagick loader for an unregistered extension.
    CImageLoader CreateLoader(const char* path) const;
    // All file types in registration order.
    const std::list<CFileType*>& Get_file_types() const { return m_file_types; }

    void Set_modified(bool modified) { m_modified = modified; }
    bool Is_modified() const { return m_modified; }

    // Both take ownership; a filter type whose key is registered already is deleted.
    void Register_filter_type(CFilterType* type);
    void Register_file_type(CFileType* type);

private:
    CPallworthManager();
    ~CPallworthManager() override;

    void build_open_filter();

    std::map<int, std::list<CFilterType*>> m_groups;  // into m_filter_types
    std::map<std::string, std::unique_ptr<CFilterType>> m_filter_types;
    std::string m_group_names[4];
    std::map<std::string, CFileType*> m_extensions;  // into m_file_types
    std::string m_open_filter;
    std::list<CFileType*> m_file_types;  // owns the file types
    bool m_modified = false;
};
