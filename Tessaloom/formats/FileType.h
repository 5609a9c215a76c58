// The image file types the application knows: for each format its extensions (the first
// is the primary one), its description, whether it is read and written, the loader that
// reads it and whether it needs the PostScript plug-in. The objects hold no state.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

// A declaration is enough here, since the header only passes pointers to it. Code that uses a core
// needs ImageLoader.h for the full type.
class CImageLoaderCore;

// What callers hold, without knowing the format behind it. The answers come from three levels:
// this base gives the description and the primary extension, CFileTypeFamily gives reading,
// writing, loader and plug-in, and the class that the macro makes adds only the extensions. The
// methods are const and answer the same way on each call, apart from the description, which
// depends on the language manager.
class CFileType
{
public:
    // Virtual because Create_file_types gives the objects out as pointers to this base, and they
    // are deleted through it.
    virtual ~CFileType() = default;
    // Lower case, without the dot, the primary extension first.
    virtual std::list<std::string> Get_extensions() const = 0;
    // The language file's "file_type"/<primary extension>/"description".
    virtual std::string Get_description() const;
    // Offered as an output format.
    virtual bool Can_write() const = 0;
    // Files of the format can be added to a batch and loaded.
    virtual bool Can_read() const = 0;
    // A new core with no reference yet: the caller's CImageLoader takes the first.
    virtual CImageLoaderCore* Create_loader_core() const = 0;
    // Holds for a class derived directly from this one; CFileTypeFamily replaces it with its own
    // parameter.
    virtual bool Needs_plugin() const { return false; }

    // Every type must list at least one extension, as front() of an empty list is undefined.
    // Get_extensions builds a new list on each call and that list is gone when this returns, so
    // the result is a copy, not a reference: for Tif, with "tif" and "tiff", it is "tif".
    std::string Get_primary_extension() const { return Get_extensions().front(); }
};

// Which library decodes a format. It is a template argument of the family, so the choice is fixed
// when the program is compiled, and New_loader_core turns it into an object.
enum class ELoaderKind
{
    // The families that are not read name this one too, because the template needs some value; it
    // does not make them readable.
    image_magick,
    // Named by the camera raw family alone, whose types are read but never offered as output.
    libraw,
};

// Must be declared before the template below: the type of its argument there does not depend on a
// template parameter, so the compiler looks the name up where the template is written. The body is
// in the .cpp file, which keeps the loader classes out of this header.
CImageLoaderCore* New_loader_core(ELoaderKind kind);

// The answers that the types of one family share.
template <bool Readable, bool Writable, ELoaderKind Loader, bool Plugin>
class CFileTypeFamily : public CFileType
{
public:
    // Writable is the second template argument, after Readable. The camera raw family's true,
    // false therefore means read but not written; swapped by mistake, the two would still compile.
    bool Can_write() const override { return Writable; }
    // Independent of Writable: both may be true, as for Png, or both false, as for Cgm.
    bool Can_read() const override { return Readable; }
    // Does not look at Readable, so a type that is only written, such as Txt, hands out a core as
    // well. Whether the format can be loaded is for Can_read to say. Each call makes another core.
    CImageLoaderCore* Create_loader_core() const override { return New_loader_core(Loader); }
    // One flag for both directions: Eps needs the plug-in whether it is read or written. It is set
    // by family and not by how close two formats are: Pdf is in the write-only family without the
    // plug-in, Ps2 in the one with it.
    bool Needs_plugin() const override { return Plugin; }
};

using CFileFamilyReadWrite = CFileTypeFamily<true, true, ELoaderKind::image_magick, false>;
using CFileFamilyCameraRaw = CFileTypeFamily<true, false, ELoaderKind::libraw, false>;
using CFileFamilyReadOnly = CFileTypeFamily<true, false, ELoaderKind::image_magick, false>;
using CFileFamilyWriteOnly = CFileTypeFamily<false, true, ELoaderKind::image_magick, false>;
using CFileFamilyPostScript = CFileTypeFamily<true, true, ELoaderKind::image_magick, true>;
using CFileFamilyReadOnlyPlugin = CFileTypeFamily<true, false, ELoaderKind::image_magick, true>;
using CFileFamilyWriteOnlyPlugin = CFileTypeFamily<false, true, ELoaderKind::image_magick, true>;
// Formats no coder of this build reads or writes (some only outside programs, not
// installed with the application, would). The plug-in would not help them either, so they
// never ask for it.
using CFileFamilyNeither = CFileTypeFamily<false, false, ELoaderKind::image_magick, false>;

// Makes one concrete class out of a name, a family and the extensions. TESSALOOM_FILE_TYPE(Dcm,
// CFileFamilyReadOnly, "dcm", "dicom") becomes CFileTypeDcm, whose Get_extensions returns both
// strings in that order. The name is joined to a prefix, so one that begins with a digit, like
// 3fr, still gives a valid class name. The family has to be an alias: the commas of a template
// argument list written out here would split it into several macro arguments.
#define TESSALOOM_FILE_TYPE(name, family, ...)                                                   \
    class CFileType##name final : public family                                                  \
    {                                                                                            \
    public:                                                                                      \
        std::list<std::string> Get_extensions() const override { return {__VA_ARGS__}; }         \
    };

// A line here only declares a class; an object of it exists once Create_file_types has a make<>
// entry for it too, so a new format needs both. The order of these lines has no effect, since
// registration follows the order there. The order of the extensions within a line does: changing
// the first one also changes the key under which the description is looked up. To change what a
// format can do, give it another family; changing a family's alias changes all its formats at
// once.
TESSALOOM_FILE_TYPE(3fr, CFileFamilyCameraRaw, "3fr")
TESSALOOM_FILE_TYPE(Ari, CFileFamilyCameraRaw, "ari")
TESSALOOM_FILE_TYPE(Art, CFileFamilyReadOnly, "art")
TESSALOOM_FILE_TYPE(Arw, CFileFamilyCameraRaw, "arw")
TESSALOOM_FILE_TYPE(Avs, CFileFamilyReadWrite, "avs")
TESSALOOM_FILE_TYPE(Bay, CFileFamilyCameraRaw, "bay")
TESSALOOM_FILE_TYPE(Bmp, CFileFamilyReadWrite, "bmp")
TESSALOOM_FILE_TYPE(Cap, CFileFamilyCameraRaw, "cap")
TESSALOOM_FILE_TYPE(Cgm, CFileFamilyNeither, "cgm")
TESSALOOM_FILE_TYPE(Ciff, CFileFamilyCameraRaw, "ciff")
TESSALOOM_FILE_TYPE(Cin, CFileFamilyReadWrite, "cin")
TESSALOOM_FILE_TYPE(Cmyk, CFileFamilyWriteOnly, "cmyk")
TESSALOOM_FILE_TYPE(Cmyka, CFileFamilyReadOnly, "cmyka")
TESSALOOM_FILE_TYPE(Cr2, CFileFamilyCameraRaw, "cr2")
TESSALOOM_FILE_TYPE(Crw, CFileFamilyCameraRaw, "crw")
TESSALOOM_FILE_TYPE(Cur, CFileFamilyReadOnly, "cur")
TESSALOOM_FILE_TYPE(Cut, CFileFamilyReadOnly, "cut")
TESSALOOM_FILE_TYPE(Dcm, CFileFamilyReadOnly, "dcm", "dicom")
TESSALOOM_FILE_TYPE(Dcr, CFileFamilyCameraRaw, "dcr")
TESSALOOM_FILE_TYPE(Dcs, CFileFamilyCameraRaw, "dcs")
TESSALOOM_FILE_TYPE(Dcx, CFileFamilyReadWrite, "dcx")
TESSALOOM_FILE_TYPE(Dib, CFileFamilyReadWrite, "dib")
TESSALOOM_FILE_TYPE(Dng, CFileFamilyCameraRaw, "dng")
TESSALOOM_FILE_TYPE(Dot, CFileFamilyNeither, "dot")
TESSALOOM_FILE_TYPE(Dpx, CFileFamilyReadWrite, "dpx")
TESSALOOM_FILE_TYPE(Drf, CFileFamilyCameraRaw, "drf")
TESSALOOM_FILE_TYPE(Eip, CFileFamilyCameraRaw, "eip")
TESSALOOM_FILE_TYPE(Emf, CFileFamilyNeither, "emf")
TESSALOOM_FILE_TYPE(Epdf, CFileFamilyPostScript, "epdf")
TESSALOOM_FILE_TYPE(Epi, CFileFamilyPostScript, "epi")
TESSALOOM_FILE_TYPE(Eps, CFileFamilyPostScript, "eps")
TESSALOOM_FILE_TYPE(Eps2, CFileFamilyWriteOnlyPlugin, "eps2")
TESSALOOM_FILE_TYPE(Eps3, CFileFamilyWriteOnlyPlugin, "eps3")
TESSALOOM_FILE_TYPE(Epsf, CFileFamilyPostScript, "epsf")
TESSALOOM_FILE_TYPE(Epsi, CFileFamilyPostScript, "epsi")
TESSALOOM_FILE_TYPE(Ept, CFileFamilyPostScript, "ept")
TESSALOOM_FILE_TYPE(Erf, CFileFamilyCameraRaw, "erf")
TESSALOOM_FILE_TYPE(Fax, CFileFamilyWriteOnly, "fax")
TESSALOOM_FILE_TYPE(Fff, CFileFamilyCameraRaw, "fff")
TESSALOOM_FILE_TYPE(Fig, CFileFamilyNeither, "fig")
TESSALOOM_FILE_TYPE(Fits, CFileFamilyReadWrite, "fits")
TESSALOOM_FILE_TYPE(Fpx, CFileFamilyNeither, "fpx")
TESSALOOM_FILE_TYPE(Gif, CFileFamilyReadWrite, "gif")
TESSALOOM_FILE_TYPE(Gplt, CFileFamilyNeither, "gplt")
TESSALOOM_FILE_TYPE(Gray, CFileFamilyWriteOnly, "gray")
TESSALOOM_FILE_TYPE(Hpgl, CFileFamilyNeither, "hpgl")
TESSALOOM_FILE_TYPE(Html, CFileFamilyWriteOnly, "html", "htm")
TESSALOOM_FILE_TYPE(Ico, CFileFamilyReadOnly, "ico", "icon")
TESSALOOM_FILE_TYPE(Iiq, CFileFamilyCameraRaw, "iiq")
TESSALOOM_FILE_TYPE(Info, CFileFamilyWriteOnly, "info")
TESSALOOM_FILE_TYPE(Inline, CFileFamilyReadOnly, "inline")
TESSALOOM_FILE_TYPE(Jbig, CFileFamilyReadWrite, "jbig", "bie", "jbg")
TESSALOOM_FILE_TYPE(Jng, CFileFamilyReadWrite, "jng")
TESSALOOM_FILE_TYPE(Jp2, CFileFamilyReadWrite, "jp2")
TESSALOOM_FILE_TYPE(Jpc, CFileFamilyReadWrite, "jpc")
TESSALOOM_FILE_TYPE(Jpg, CFileFamilyReadWrite, "jpg", "jpeg", "jpe")
TESSALOOM_FILE_TYPE(K25, CFileFamilyCameraRaw, "k25")
TESSALOOM_FILE_TYPE(Kdc, CFileFamilyCameraRaw, "kdc")
TESSALOOM_FILE_TYPE(Man, CFileFamilyNeither, "man")
TESSALOOM_FILE_TYPE(Mat, CFileFamilyReadOnly, "mat")
TESSALOOM_FILE_TYPE(Mef, CFileFamilyCameraRaw, "mef")
TESSALOOM_FILE_TYPE(Miff, CFileFamilyReadWrite, "miff")
TESSALOOM_FILE_TYPE(Mng, CFileFamilyReadWrite, "mng")
TESSALOOM_FILE_TYPE(Mono, CFileFamilyWriteOnly, "mono")
TESSALOOM_FILE_TYPE(Mos, CFileFamilyCameraRaw, "mos")
TESSALOOM_FILE_TYPE(Mpc, CFileFamilyReadWrite, "mpc")
TESSALOOM_FILE_TYPE(Mrw, CFileFamilyCameraRaw, "mrw")
TESSALOOM_FILE_TYPE(Mtv, CFileFamilyReadWrite, "mtv")
TESSALOOM_FILE_TYPE(Mvg, CFileFamilyNeither, "mvg")
TESSALOOM_FILE_TYPE(Nef, CFileFamilyCameraRaw, "nef")
TESSALOOM_FILE_TYPE(Nrw, CFileFamilyCameraRaw, "nrw")
TESSALOOM_FILE_TYPE(Orf, CFileFamilyCameraRaw, "orf")
TESSALOOM_FILE_TYPE(Otb, CFileFamilyReadWrite, "otb")
TESSALOOM_FILE_TYPE(P7, CFileFamilyNeither, "p7")
TESSALOOM_FILE_TYPE(Palm, CFileFamilyReadOnly, "palm")
TESSALOOM_FILE_TYPE(Pam, CFileFamilyWriteOnly, "pam")
TESSALOOM_FILE_TYPE(Pbm, CFileFamilyReadWrite, "pbm")
TESSALOOM_FILE_TYPE(Pcd, CFileFamilyReadWrite, "pcd")
TESSALOOM_FILE_TYPE(Pcds, CFileFamilyReadWrite, "pcds")
TESSALOOM_FILE_TYPE(Pcl, CFileFamilyWriteOnly, "pcl")
TESSALOOM_FILE_TYPE(Pcx, CFileFamilyReadWrite, "pcx")
TESSALOOM_FILE_TYPE(Pdf, CFileFamilyWriteOnly, "pdf", "pdp")
TESSALOOM_FILE_TYPE(Pef, CFileFamilyCameraRaw, "pef")
TESSALOOM_FILE_TYPE(Pfa, CFileFamilyReadOnly, "pfa")
TESSALOOM_FILE_TYPE(Pfb, CFileFamilyReadOnly, "pfb")
TESSALOOM_FILE_TYPE(Pfm, CFileFamilyReadWrite, "pfm")
TESSALOOM_FILE_TYPE(Pgm, CFileFamilyReadWrite, "pgm")
TESSALOOM_FILE_TYPE(Picon, CFileFamilyReadWrite, "picon")
TESSALOOM_FILE_TYPE(Pict, CFileFamilyReadWrite, "pict", "pct")
TESSALOOM_FILE_TYPE(Pix, CFileFamilyReadOnly, "pix")
TESSALOOM_FILE_TYPE(Png, CFileFamilyReadWrite, "png")
TESSALOOM_FILE_TYPE(Png8, CFileFamilyReadWrite, "png8")
TESSALOOM_FILE_TYPE(Png24, CFileFamilyReadWrite, "png24")
TESSALOOM_FILE_TYPE(Png32, CFileFamilyReadWrite, "png32")
TESSALOOM_FILE_TYPE(Pnm, CFileFamilyReadWrite, "pnm", "pbm", "pgm", "ppm")
TESSALOOM_FILE_TYPE(Ppm, CFileFamilyReadWrite, "ppm")
TESSALOOM_FILE_TYPE(Ps, CFileFamilyPostScript, "ps")
TESSALOOM_FILE_TYPE(Ps2, CFileFamilyWriteOnlyPlugin, "ps2")
TESSALOOM_FILE_TYPE(Ps3, CFileFamilyWriteOnlyPlugin, "ps3")
TESSALOOM_FILE_TYPE(Psb, CFileFamilyReadWrite, "psb")
TESSALOOM_FILE_TYPE(Psd, CFileFamilyReadWrite, "psd", "pdd")
TESSALOOM_FILE_TYPE(Ptif, CFileFamilyReadWrite, "ptif")
TESSALOOM_FILE_TYPE(Ptx, CFileFamilyCameraRaw, "ptx")
TESSALOOM_FILE_TYPE(Pwp, CFileFamilyReadOnly, "pwp")
TESSALOOM_FILE_TYPE(Pxn, CFileFamilyCameraRaw, "pxn")
TESSALOOM_FILE_TYPE(Rad, CFileFamilyNeither, "rad")
TESSALOOM_FILE_TYPE(Raf, CFileFamilyCameraRaw, "raf")
TESSALOOM_FILE_TYPE(Raw, CFileFamilyCameraRaw, "raw")
TESSALOOM_FILE_TYPE(Rgb, CFileFamilyWriteOnly, "rgb")
TESSALOOM_FILE_TYPE(Rla, CFileFamilyReadOnly, "rla")
TESSALOOM_FILE_TYPE(Rle, CFileFamilyReadOnly, "rle")
TESSALOOM_FILE_TYPE(Rw2, CFileFamilyCameraRaw, "rw2")
TESSALOOM_FILE_TYPE(Rwl, CFileFamilyCameraRaw, "rwl")
TESSALOOM_FILE_TYPE(Sct, CFileFamilyReadOnly, "sct")
TESSALOOM_FILE_TYPE(Sfw, CFileFamilyReadOnly, "sfw")
TESSALOOM_FILE_TYPE(Sgi, CFileFamilyReadWrite, "sgi")
TESSALOOM_FILE_TYPE(Shtml, CFileFamilyWriteOnly, "shtml")
TESSALOOM_FILE_TYPE(Sr2, CFileFamilyCameraRaw, "sr2")
TESSALOOM_FILE_TYPE(Srf, CFileFamilyCameraRaw, "srf")
TESSALOOM_FILE_TYPE(Sun, CFileFamilyReadWrite, "sun")
TESSALOOM_FILE_TYPE(Svg, CFileFamilyReadOnly, "svg")
TESSALOOM_FILE_TYPE(Tga, CFileFamilyReadWrite, "tga", "icb", "vda", "vst")
TESSALOOM_FILE_TYPE(Tif, CFileFamilyReadWrite, "tif", "tiff")
TESSALOOM_FILE_TYPE(Tim, CFileFamilyReadOnly, "tim")
TESSALOOM_FILE_TYPE(Ttf, CFileFamilyReadOnly, "ttf")
TESSALOOM_FILE_TYPE(Txt, CFileFamilyWriteOnly, "txt")
TESSALOOM_FILE_TYPE(Uil, CFileFamilyWriteOnly, "uil")
TESSALOOM_FILE_TYPE(Uyvy, CFileFamilyWriteOnly, "uyvy")
TESSALOOM_FILE_TYPE(Vicar, CFileFamilyReadWrite, "vicar")
TESSALOOM_FILE_TYPE(Viff, CFileFamilyReadWrite, "viff")
TESSALOOM_FILE_TYPE(Wbmp, CFileFamilyReadWrite, "wbmp")
TESSALOOM_FILE_TYPE(Wmf, CFileFamilyReadOnly, "wmf")
TESSALOOM_FILE_TYPE(Wpg, CFileFamilyReadOnly, "wpg")
TESSALOOM_FILE_TYPE(Xbm, CFileFamilyReadWrite, "xbm")
TESSALOOM_FILE_TYPE(Xcf, CFileFamilyReadOnly, "xcf")
TESSALOOM_FILE_TYPE(Xpm, CFileFamilyReadWrite, "xpm")
TESSALOOM_FILE_TYPE(Xwd, CFileFamilyReadWrite, "xwd")
TESSALOOM_FILE_TYPE(Ycbcr, CFileFamilyReadOnly, "ycbcr")
TESSALOOM_FILE_TYPE(Ycbcra, CFileFamilyReadOnly, "ycbcra")
TESSALOOM_FILE_TYPE(Yuv, CFileFamilyWriteOnly, "yuv")

#undef TESSALOOM_FILE_TYPE

// One object of every type, in the order the batch manager registers them: where two
// types claim an extension, the later one takes it.
std::vector<std::unique_ptr<CFileType>> Create_file_types();
