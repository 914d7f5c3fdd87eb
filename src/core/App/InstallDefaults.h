#pragma once
// Keeps a user of an earlier release on the defaults that user had, while a new install starts
// with the new ones: a pure table and the one decision of what to write at launch.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/App/IslandPage.h"
#include "platform/foundation/PropertyList.h"

namespace tolvin {

struct InstallDefaults {
    static inline const std::string markerKey = "defaults.generation";
    static constexpr int generation = 2;

    struct Key {
        static inline const std::string focusPeek = "peeks.focus";
        static inline const std::string chargingPeek = "peeks.charging";
        static inline const std::string airpodsPeek = "peeks.airpods";
        static const std::string& diary();         // "feature.diary.enabled"
        static const std::string& cameraMirror();  // "feature.cameraMirror.enabled"
        static const std::string& notes();         // "feature.notes.enabled"
        static inline const std::string hiddenPages = "hiddenPages";
        static inline const std::string shownPages = "shownPages";
    };

    struct Change {
        std::string key;
        bool legacy = true;  // what an install from before this generation keeps
        bool fresh = false;  // the default of a new install
        bool operator==(const Change&) const = default;
    };

    // A value the launch step writes.
    struct Value {
        enum class Kind { boolean, integer, strings };
        Kind kind = Kind::boolean;
        bool boolValue = false;
        std::int64_t intValue = 0;
        std::vector<std::string> stringsValue;

        static Value boolean(bool b) { return {Kind::boolean, b, 0, {}}; }
        static Value integer(std::int64_t i) { return {Kind::integer, false, i, {}}; }
        static Value strings(std::vector<std::string> s) { return {Kind::strings, false, 0, std::move(s)}; }
        bool operator==(const Value& o) const {
            if (kind != o.kind) return false;
            switch (kind) {
                case Kind::boolean: return boolValue == o.boolValue;
                case Kind::integer: return intValue == o.intValue;
                case Kind::strings: return stringsValue == o.stringsValue;
            }
            return false;
        }
        // The user-defaults form of the value.
        platform::PlistValue plistValue() const;
    };

    static const std::vector<Change>& changes();
    static const std::vector<IslandPage>& pagesShownBefore();  // shelf, then tools

    static std::optional<bool> fresh(const std::string& key);
    static bool isBookkeeping(const std::string& key);
    static bool isExistingInstall(const std::vector<std::string>& storedKeys);
    // What to write into the application's defaults domain, given what it stores now.
    static std::map<std::string, Value> migration(const platform::PlistDictionary& stored);
};

}  // namespace tolvin
