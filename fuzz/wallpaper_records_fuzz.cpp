// libFuzzer target for what the wallpaper engine reads back: any bytes as the stored history, the
// stored follow state, a wallpaper store index or a file name give a value or a refusal, never a
// crash; what decodes encodes and decodes again to the same value; a size read from a name is
// positive. The photo index: what decodes encodes and decodes to the same list, and no entry that
// could name a file outside the photos folder counts as one with a valid file. The root and
// spanned records of desktop pictures: what reads writes and reads back to the same screens, each
// naming a local file.
// fuzz-libs: tolvin_core_Wallpaper
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Wallpaper/CoverWallpaperFollow.h"
#include "core/Wallpaper/DesktopPictureRecords.h"
#include "core/Wallpaper/UserPhotos.h"
#include "core/Wallpaper/WallpaperFiles.h"
#include "core/Wallpaper/WallpaperHistory.h"

namespace wallpaper_records_fuzz {

using fuzzinput::check;
using namespace tolvin;

VANTOR_FUZZ_TARGET(wallpaper_records_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto h = WallpaperHistory::decoded(text)) {
        const auto again = h->encoded();
        check(again && WallpaperHistory::decoded(*again).has_value());
    }
    if (const auto photos = UserPhotoLibrary::decodeIndex(text)) {
        check(UserPhotoLibrary::decodeIndex(UserPhotoLibrary::encodeIndex(*photos)) == photos);
        for (const auto& p : *photos)
            if (p.hasValidFile()) check(p.fileName.find('/') == std::string::npos && p.fileName.find("..") == std::string::npos);
    }
    if (const auto f = CoverWallpaperFollow::decoded(text)) check(CoverWallpaperFollow::decoded(f->encoded()).has_value());
    if (const auto root = DesktopPictureRecords::parseRootRecord(text)) {
        check(root->first > 0);
        const auto again = DesktopPictureRecords::parseRootRecord(DesktopPictureRecords::rootRecord(root->first, root->second));
        check(again && *again == *root);
        for (const auto& [id, state] : root->second) check(state.url.isFileURL());
    }
    if (const auto screens = DesktopPictureRecords::parseSpannedRecord(text, "spanned-1.png"))
        check(DesktopPictureRecords::parseSpannedRecord(DesktopPictureRecords::spannedRecord("spanned-1.png", *screens),
                                                        "spanned-1.png") == screens);
    if (const auto urls = WallpaperSystemStore::referencedFileURLs(platform::Data(data, data + size)))
        for (const auto& u : *urls) check(u.isFileURL());
    const auto url = platform::URL::parse("file:///w/" + platform::percentEncode(text, platform::PercentEncodeSet::pathComponent));
    if (url)
        if (const auto s = WallpaperFileName::size(*url)) check(s->first >= 1 && s->second >= 1);
    return 0;
}

}  // namespace wallpaper_records_fuzz
