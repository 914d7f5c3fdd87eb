#pragma once
// The updater's sheets and its settings card, drawn from the update model's observable state.
// None keeps state of its own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Update/UpdateModel.h"
#include "platform/foundation/Date.h"
#include "platform/ui/View.h"

namespace tolvin {

// The progress and result of a manual check: checking (also while the model has no sheet
// state), up to date, or a failure with its reason. `close` is the model's closeCheckSheet then
// the sheet's dismissal; `retry` its checkNow.
platform::ui::View UpdateCheckSheetView(std::shared_ptr<UpdateModel> model, std::function<void()> close,
                                        std::function<void()> retry);
// Its body for one state and running version.
platform::ui::View UpdateCheckSheetContent(const std::optional<UpdateModel::CheckSheet>& state, const std::string& version,
                                           std::function<void()> close, std::function<void()> retry);

// The offer of a release: its version and notes, an install in progress or the last problem,
// "Later" and "Install and Relaunch".
platform::ui::View UpdateSheetView(std::shared_ptr<UpdateModel> model, UpdateRelease release, std::function<void()> later,
                                   std::function<void()> install);

// The pieces the offer derives from the model, chosen in this order of precedence.
std::string updateOfferTitle(const UpdateRelease& release);
std::string updateOfferMessage(const std::string& notes);
enum class UpdateOfferStatus { installing, problem, moveFirst, none };
UpdateOfferStatus updateOfferStatus(bool installing, const std::optional<std::string>& problem, bool installable);

// The updater's card on the General settings page (anchor "general.updates"). `now` and
// `locale` are read at each redraw (absent: the current time and the user's locale).
platform::ui::View UpdateSettingsSection(std::shared_ptr<UpdateModel> model,
                                         std::function<platform::Date()> now = {},
                                         std::optional<std::string> locale = std::nullopt);

}  // namespace tolvin
