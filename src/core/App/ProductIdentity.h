#pragma once
#include <string>

#include "platform/foundation/URL.h"

namespace tolvin {

// Which product this is. Every name, identifier and folder of the product is read here.
struct ProductInfo {
    static inline const std::string name = "Vantor";
    static inline const std::string bundleID = "app.vantor.mac";
    // Storage outside the defaults (the updater's work folder, the face-unlock key store).
    static inline const std::string storageID = "app.vantor.mac";
    // The product's folder in Application Support.
    static inline const std::string supportFolderName = "Vantor";
    static inline const std::string supportEmail = "support@vantor.app";

    // "mailto:" + supportEmail, built on every read.
    static platform::URL supportURL();
    // Made once, on first read.
    static const platform::URL& website();
    // The website with the path "/download/Vantor.dmg"; made once.
    static const platform::URL& downloadURL();
};

// The product's previous identity; only the migration reads it.
struct LegacyProduct {
    static inline const std::string bundleID = "dev.tolvin.mac";
    static inline const std::string storageID = "dev.tolvin.mac";
    static inline const std::string supportFolderName = "Tolvin";
};

}  // namespace tolvin
