/*
 * Checks the product's fixed identity: the form of its URLs, and that the names it stores data
 * under differ from the previous product's. Equal names would make the migration's source and
 * destination the same place.
 */
#include <gtest/gtest.h>

#include "core/App/ProductIdentity.h"

namespace productidentity_test {

using namespace tolvin;

TEST(ProductIdentity, URLs) {
    auto support = ProductInfo::supportURL();
    EXPECT_EQ(support.scheme(), "mailto");
    EXPECT_EQ(support.path(), ProductInfo::supportEmail);
    EXPECT_EQ(support.absoluteString(), "mailto:" + ProductInfo::supportEmail);

    EXPECT_EQ(ProductInfo::website().scheme(), "https");
    const auto& download = ProductInfo::downloadURL();
    EXPECT_EQ(download.scheme(), "https");
    EXPECT_EQ(download.host(), ProductInfo::website().host());
    EXPECT_EQ(download.path(), "/download/Vantor.dmg");
    EXPECT_EQ(download.lastPathComponent(), "Vantor.dmg");
    // Compares addresses, so the function has to return a reference to one stored object rather
    // than build a URL per call.
    EXPECT_EQ(&download, &ProductInfo::downloadURL());  // made once
}

TEST(ProductIdentity, TheTwoIdentitiesDiffer) {
    EXPECT_EQ(ProductInfo::bundleID, "app.vantor.mac");
    EXPECT_EQ(LegacyProduct::bundleID, "dev.tolvin.mac");
    EXPECT_NE(ProductInfo::supportFolderName, LegacyProduct::supportFolderName);
    EXPECT_NE(ProductInfo::storageID, LegacyProduct::storageID);
}

}  // namespace productidentity_test
