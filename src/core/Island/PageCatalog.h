#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/App/IslandPage.h"

namespace tolvin {

// How a page appears in the switcher and the settings, and whether it may hide.
class PageDescriptor {
public:
    // A page that cannot hide is never hidden by default.
    PageDescriptor(IslandPage page, std::string title, std::string symbol, bool canHide, bool hiddenByDefault)
        : page_(page),
          title_(std::move(title)),
          symbol_(std::move(symbol)),
          canHide_(canHide),
          hiddenByDefault_(canHide && hiddenByDefault) {}

    IslandPage page() const { return page_; }
    const std::string& title() const { return title_; }
    const std::string& symbol() const { return symbol_; }  // a symbol image name
    bool canHide() const { return canHide_; }
    bool hiddenByDefault() const { return hiddenByDefault_; }

    friend bool operator==(const PageDescriptor&, const PageDescriptor&) = default;

private:
    IslandPage page_;
    std::string title_;
    std::string symbol_;
    bool canHide_;
    bool hiddenByDefault_;
};

namespace PageCatalog {
// Every island page in catalogue order, which is also the default page order.
const std::vector<PageDescriptor>& all();
// The catalogue row of a page (a plain fallback row for a page without one).
PageDescriptor descriptor(IslandPage page);
// A page from a loosely written name: case and spaces do not matter, and the
// title names its page as well as the case name does.
std::optional<IslandPage> page(std::string_view named);
}  // namespace PageCatalog

}  // namespace tolvin
