/*
 * Builds the one object per image format that the rest of the program asks about, and makes the
 * loader core for a format that is read. Create_file_types fills a list with the types declared in
 * the header and hands its ownership to the caller. A type's Create_loader_core ends in
 * New_loader_core, which turns the loader kind into a concrete core. The functions share no state
 * here; descriptions come from the language manager at the time of the call.
 */
#include "Tessaloom/formats/FileType.h"

#include "Tessaloom/formats/ImageLoader.h"
#include "Tessaloom/formats/LanguageManager.h"

namespace
{
// Returns the base pointer, so that the table below has one element type; T must derive from
// CFileType and have no pure virtual method left.
template <class T>
std::unique_ptr<CFileType> make()
{
    return std::make_unique<T>();
}
}

std::string CFileType::Get_description() const
{
    // The extension comes from the derived class through the virtual Get_extensions, so a ".jpeg"
    // photo is looked up as "jpg". The temporary string lives until the call returns, and its
    // pointer no longer.
    return CLanguageManager::Instance().Get_file_type_description(Get_primary_extension().c_str());
}

CImageLoaderCore* New_loader_core(ELoaderKind kind)
{
    // No reference yet: the first CImageLoader on it takes one.
    if (kind == ELoaderKind::libraw)
        return new CImageLoaderCoreLibraw;
    // Every kind but libraw ends here, so a new enumerator needs a test of its own above.
    return new CImageLoaderCoreImageMagick;
}

std::vector<std::unique_ptr<CFileType>> Create_file_types()
{
    // The order matters where extensions overlap. Pnm claims "pbm", "pgm" and "ppm" too: it stands
    // after Pbm and Pgm and so takes theirs, while Ppm stands after Pnm and keeps "ppm".
    std::unique_ptr<CFileType> types[] = {
        make<CFileType3fr>(), make<CFileTypeAri>(), make<CFileTypeArt>(), make<CFileTypeArw>(),
        make<CFileTypeAvs>(), make<CFileTypeBay>(), make<CFileTypeBmp>(), make<CFileTypeCap>(),
        make<CFileTypeCgm>(), make<CFileTypeCiff>(), make<CFileTypeCin>(), make<CFileTypeCmyk>(),
        make<CFileTypeCmyka>(), make<CFileTypeCr2>(), make<CFileTypeCrw>(), make<CFileTypeCur>(),
        make<CFileTypeCut>(), make<CFileTypeDcm>(), make<CFileTypeDcr>(), make<CFileTypeDcs>(),
        make<CFileTypeDcx>(), make<CFileTypeDib>(), make<CFileTypeDng>(), make<CFileTypeDot>(),
        make<CFileTypeDpx>(), make<CFileTypeDrf>(), make<CFileTypeEip>(), make<CFileTypeEmf>(),
        make<CFileTypeEpdf>(), make<CFileTypeEpi>(), make<CFileTypeEps>(), make<CFileTypeEps2>(),
        make<CFileTypeEps3>(), make<CFileTypeEpsf>(), make<CFileTypeEpsi>(), make<CFileTypeEpt>(),
        make<CFileTypeErf>(), make<CFileTypeFax>(), make<CFileTypeFff>(), make<CFileTypeFig>(),
        make<CFileTypeFits>(), make<CFileTypeFpx>(), make<CFileTypeGif>(), make<CFileTypeGplt>(),
        make<CFileTypeGray>(), make<CFileTypeHpgl>(), make<CFileTypeHtml>(), make<CFileTypeIco>(),
        make<CFileTypeInfo>(), make<CFileTypeInline>(), make<CFileTypeIiq>(), make<CFileTypeJbig>(),
        make<CFileTypeJng>(), make<CFileTypeJp2>(), make<CFileTypeJpc>(), make<CFileTypeJpg>(),
        make<CFileTypeK25>(), make<CFileTypeKdc>(), make<CFileTypeMan>(), make<CFileTypeMat>(),
        make<CFileTypeMef>(), make<CFileTypeMiff>(), make<CFileTypeMng>(), make<CFileTypeMono>(),
        make<CFileTypeMos>(), make<CFileTypeMpc>(), make<CFileTypeMrw>(), make<CFileTypeMtv>(),
        make<CFileTypeMvg>(), make<CFileTypeNef>(), make<CFileTypeNrw>(), make<CFileTypeOrf>(),
        make<CFileTypeOtb>(), make<CFileTypeP7>(), make<CFileTypePalm>(), make<CFileTypePam>(),
        make<CFileTypePbm>(), make<CFileTypePef>(), make<CFileTypePict>(), make<CFileTypePcd>(),
        make<CFileTypePcds>(), make<CFileTypePcl>(), make<CFileTypePcx>(), make<CFileTypePdf>(),
        make<CFileTypePfa>(), make<CFileTypePfb>(), make<CFileTypePfm>(), make<CFileTypePgm>(),
        make<CFileTypePicon>(), make<CFileTypePix>(), make<CFileTypePng>(), make<CFileTypePng8>(),
        make<CFileTypePng24>(), make<CFileTypePng32>(), make<CFileTypePnm>(), make<CFileTypePpm>(),
        make<CFileTypePs>(), make<CFileTypePs2>(), make<CFileTypePs3>(), make<CFileTypePsb>(),
        make<CFileTypePsd>(), make<CFileTypePtif>(), make<CFileTypePtx>(), make<CFileTypePwp>(),
        make<CFileTypePxn>(), make<CFileTypeRad>(), make<CFileTypeRaf>(), make<CFileTypeRaw>(),
        make<CFileTypeRgb>(), make<CFileTypeRla>(), make<CFileTypeRle>(), make<CFileTypeRw2>(),
        make<CFileTypeRwl>(), make<CFileTypeSct>(), make<CFileTypeSfw>(), make<CFileTypeSgi>(),
        make<CFileTypeShtml>(), make<CFileTypeSr2>(), make<CFileTypeSrf>(), make<CFileTypeSun>(),
        make<CFileTypeSvg>(), make<CFileTypeTga>(), make<CFileTypeTif>(), make<CFileTypeTim>(),
        make<CFileTypeTtf>(), make<CFileTypeTxt>(), make<CFileTypeUil>(), make<CFileTypeUyvy>(),
        make<CFileTypeVicar>(), make<CFileTypeViff>(), make<CFileTypeWbmp>(), make<CFileTypeWmf>(),
        make<CFileTypeWpg>(), make<CFileTypeXbm>(), make<CFileTypeXcf>(), make<CFileTypeXpm>(),
        make<CFileTypeXwd>(), make<CFileTypeYcbcr>(), make<CFileTypeYcbcra>(), make<CFileTypeYuv>(),
    };
    // The pointers cannot be copied, and a vector's initializer list would only offer copies. The
    // move iterators empty the array into the vector in the same order.
    return std::vector<std::unique_ptr<CFileType>>(std::make_move_iterator(std::begin(types)),
                                                   std::make_move_iterator(std::end(types)));
}
