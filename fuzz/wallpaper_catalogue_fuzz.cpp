// libFuzzer target for the wallpaper catalogue's text: any bytes give a catalogue or a refusal,
// never a crash; a catalogue holds only accepted items of its kept categories, with unique ids,
// and every item of the text is either accepted or dropped.
// fuzz-libs: tolvin_core_Wallpaper
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Wallpaper/WallpaperCatalogue.h"

namespace wallpaper_catalogue_fuzz {

using fuzzinput::check;
using namespace tolvin;

VANTOR_FUZZ_TARGET(wallpaper_catalogue_fuzz) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto c = WallpaperCatalogue::decode(text, {"pics.example"});
        check(c.version == 1);
        std::set<std::string> categories, ids;
        for (const auto& k : c.categories) check(!k.id.empty() && categories.insert(k.id).second);
        for (const auto& i : c.items) {
            check(ids.insert(i.id).second && categories.count(i.category) && i.licence == "CC0-1.0");
            if (const auto* p = std::get_if<ProceduralWallpaper>(&i.source))
                check(p->colours.size() >= 2 && p->colours.size() <= 6);
        }
        int last = -1;
        for (const auto& d : c.drops) {
            check(d.index > last && !d.description().empty());
            last = d.index;
        }
    } catch (const WallpaperCatalogueError& e) {
        check(!e.message.empty());
    }
    return 0;
}

}  // namespace wallpaper_catalogue_fuzz
