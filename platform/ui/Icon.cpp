// Icons of the modules' icon resources: read once, shared for the life of the process.
#include <QImage>
#include <QPainter>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/FilePath.h"
#include "platform/base/Module.h"
#include "platform/base/WinError.h"
#include "platform/ui/Resource.h"
#include "platform/ui/WindowCore.h"

namespace
{
// Loads icons from module resources or wraps images a caller made, then frees or draws them by
// handle. LoadIconA finds the resource record, decodes its picture through read_icon and caches
// the handle under the record's address, so a repeated load returns the same handle. Handles from
// Ui_new_icon go into a separate set, which is how DestroyIcon tells an icon it must delete from a
// shared one. One mutex guards both containers.
std::mutex& icon_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never freed: handles of loaded icons stay valid to the end, as the platform's shared icons do.
std::map<const SIconResource*, HCURSOR__*>& loaded_icons()
{
    static auto* icons = new std::map<const SIconResource*, HCURSOR__*>;
    return *icons;
}

// Icons made for a caller (ExtractIcon), until DestroyIcon; under icon_mutex.
std::set<HCURSOR__*>& owned_icons()
{
    static auto* icons = new std::set<HCURSOR__*>;
    return *icons;
}

std::string beside_executable(const char* file)
{
    if (file[0] == '/')
        return file;
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut off, so it is dropped instead of
    // yielding a wrong folder.
    std::string executable(path, length < sizeof path ? length : 0);
    return Path_folder(executable) + "/" + file;
}

QImage read_icon(const SIconResource& resource)
{
    QImage image;
    // Embedded data wins over a file name. With neither, or with data Qt can't decode, the image
    // stays null and LoadIconA reports the failure.
    if (resource.data)
        image.loadFromData(resource.data, static_cast<int>(resource.size));
    else if (resource.file)
        image.load(QString::fromLocal8Bit(beside_executable(resource.file).c_str()));
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
}  // namespace

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    auto* resource = instance ? reinterpret_cast<const SIconResource*>(FindResourceA(instance, name, RT_GROUP_ICON)) : nullptr;
    if (!resource)
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(icon_mutex());
    // operator[] adds a null entry for a new resource, so a failed read must erase it again. The
    // lock spans the decoding, so two threads can't both create the icon.
    HCURSOR__*& icon = loaded_icons()[resource];
    if (!icon)
    {
        QImage image = read_icon(*resource);
        if (image.isNull())
        {
            loaded_icons().erase(resource);
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        icon = new HCURSOR__{Qt::ArrowCursor, image};
    }
    return icon;
}

HICON Ui_new_icon(const QImage& image)
{
    auto* icon = new HCURSOR__{Qt::ArrowCursor, image.convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    std::lock_guard<std::mutex> lock(icon_mutex());
    owned_icons().insert(icon);
    return icon;
}

BOOL DestroyIcon(HICON icon)
{
    std::lock_guard<std::mutex> lock(icon_mutex());
    for (const auto& [resource, held] : loaded_icons())
        if (held == icon)
            return TRUE;
    // The handle is looked up before it is dereferenced, so an unknown one gives
    // ERROR_INVALID_HANDLE.
    if (owned_icons().erase(icon))
    {
        delete icon;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    if (!icon || icon->image.isNull())
        return FALSE;
    QPainter* painter = Ui_dc_painter(dc);
    if (!painter)
        return FALSE;
    // The painter is the surface's own, so the smoothing hint and blend mode must not outlast this
    // call.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->drawImage(QRect(x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)), icon->image);
    painter->restore();
    return TRUE;
}
