// libFuzzer target for the listening log file: any bytes give a store or an error, never a crash;
// a store that loads writes out, and what it writes loads back as the same store.
// fuzz-libs: tolvin_core_Diary
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzInput.h"
#include "FuzzTarget.h"
#include "core/Diary/DiaryStore.h"

namespace diary_store_fuzz {

VANTOR_FUZZ_TARGET(diary_store_fuzz) {
    using fuzzinput::check;
    const platform::Data bytes(data, data + size);
    std::optional<tolvin::DiaryStore> store;
    try {
        store = tolvin::DiaryStore::decode(bytes);
    } catch (const tolvin::DiaryDecodingError&) {
    } catch (const tolvin::DiaryError&) {
    }
    if (store) {
        const platform::Data written = store->encoded();
        const tolvin::DiaryStore back = tolvin::DiaryStore::decode(written);
        check(back == *store);
        check(back.encoded() == written);
        for (std::size_t i = 1; i < back.plays().size(); ++i)
            check(!(back.plays()[i].startedAt < back.plays()[i - 1].startedAt));
        (void)tolvin::DiaryStore::summary(back.plays());
        (void)back.coverUse();
    }
    return 0;
}

}  // namespace diary_store_fuzz
