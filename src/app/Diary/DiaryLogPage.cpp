#include "app/Diary/DiaryLogPage.h"

#include "app/Diary/DiaryLogRows.h"
#include "app/SettingsKit/SettingsKit.h"
#include "platform/ui/Kit.h"
#include "platform/ui/State.h"
#include "platform/ui/ViewHost.h"

namespace tolvin {

namespace ui = platform::ui;
using platform::Color;
using platform::Font;
using platform::FontWeight;

ui::Animation diaryPickAnimation(bool reduceMotion) {
    return reduceMotion ? ui::Animation::easeInOut(0.15) : ui::Animation::spring(0.3, 0.78);
}

std::shared_ptr<platform::Menu> diaryExportMenu(const DiaryLogCallbacks& callbacks) {
    auto menu = std::make_shared<platform::Menu>();
    menu->addItem(platform::MenuItem::make("Share\u2026", callbacks.onShare));
    menu->addItem(platform::MenuItem::separator());
    auto exporter = callbacks.onExport;
    menu->addItem(platform::MenuItem::make("Light PNG\u2026", [exporter] {
        if (exporter) exporter(ui::ColorScheme::light);
    }));
    menu->addItem(platform::MenuItem::make("Dark PNG\u2026", [exporter] {
        if (exporter) exporter(ui::ColorScheme::dark);
    }));
    return menu;
}

namespace DiaryLogText {

std::string dayTitle(const DiaryLogModel& model) {
    const auto date = model.day.day.date(model.calendar);
    if (!date) return "Day";
    const std::string text = model.calendar.formatSkeleton(*date, "EEEEdMMMM");
    return model.today == model.day.day ? "Today \u00b7 " + text : text;
}

std::optional<std::string> dayFootnote(const DiaryLogModel& model) {
    if (model.day.plays < 1) return std::nullopt;
    return LogText::plays(model.day.plays) + " \u00b7 " + LogText::duration(model.day.minutes);
}

}  // namespace DiaryLogText

ui::View WeekNumbers(const WeekRecap& recap) {
    auto number = [](std::string value, std::string label) {
        return ui::VStack(ui::HorizontalAlignment::leading, 1,
                          {ui::Text(std::move(value))
                               .font(Font::system(19, FontWeight::semibold, platform::FontDesign::rounded).withMonospacedDigits())
                               .foregroundStyle(SettingsInk::primary)
                               .contentTransition(ui::ContentTransition::numericText()),
                           ui::Text(std::move(label)).font(SettingsFont::rowSubtitle).foregroundStyle(SettingsInk::secondary)})
            .frame(ui::Frame{.maxWidth = platform::kInfinity, .alignment = ui::Alignment::leading()});
    };
    return ui::HStack(ui::VerticalAlignment::top, 0,
                      {number(std::to_string(recap.plays), recap.plays == 1 ? "play" : "plays"),
                       number(LogText::duration(recap.minutes), "listened"),
                       number(std::to_string(recap.daysListened) + "/7", "days"),
                       number(std::to_string(recap.likedCount), "liked")})
        .padding(ui::Padding{.vertical = 4})
        .accessibility(ui::Accessibility{.identifier = "diary.numbers", .children = ui::AccessibilityChildren::combine});
}

ui::View WeekStrip(const DiaryLogModel& model, std::function<void(const DayKey&)> onPick) {
    std::vector<ui::View> chips;
    for (const auto& d : model.recap.days) {
        const DayKey day = d.day;
        chips.push_back(DayChip(d, model.calendar, day == model.day.day, day == model.today, model.today < day,
                                [onPick, day] {
                                    if (onPick) onPick(day);
                                })
                            .id("chip-" + day.description()));
    }
    return ui::HStack(ui::VerticalAlignment::center, 4, std::move(chips)).padding(ui::Padding{.vertical = 4});
}

namespace {

ui::View header(const DiaryLogModel& model, const std::function<void(const DayKey&)>& pick,
                const DiaryLogCallbacks& callbacks) {
    std::vector<ui::View> titles{ui::Text("Listening Log")
                                     .font(SettingsFont::pageTitle)
                                     .foregroundStyle(SettingsInk::primary)
                                     .accessibility(ui::Accessibility{.traits = ui::AccessibilityTrait::header})};
    if (!model.isEmpty)
        titles.push_back(ui::Text(model.recap.range(model.calendar))
                             .font(SettingsFont::heroSubtitle)
                             .foregroundStyle(SettingsInk::secondary)
                             .contentTransition(ui::ContentTransition::numericText())
                             .accessibilityIdentifier("diary.range"));
    std::vector<ui::View> row{ui::VStack(ui::HorizontalAlignment::leading, 3, std::move(titles)), ui::Spacer(12)};
    if (!model.isEmpty) {
        const bool thisWeek = model.isThisWeek();
        std::vector<ui::View> buttons;
        if (!thisWeek)
            buttons.push_back(ui::Button(ui::Text("This Week"), [pick, today = model.today] { pick(today); })
                                  .accessibilityIdentifier("diary.thisWeek"));
        const DayKey back = model.stepped(-1), forward = model.stepped(1);
        buttons.push_back(ui::Button(ui::Symbol("chevron.left"), [pick, back] { pick(back); })
                              .help("Previous week")
                              .accessibility(ui::Accessibility{.label = "Previous Week", .identifier = "diary.previousWeek"}));
        buttons.push_back(ui::Button(ui::Symbol("chevron.right"), [pick, forward] { pick(forward); })
                              .disabled(thisWeek)
                              .help("Next week")
                              .accessibility(ui::Accessibility{.label = "Next Week", .identifier = "diary.nextWeek"}));
        auto frame = std::make_shared<platform::Rect>();
        // The menu drops from under the button, in the window that runs the click.
        // The whole square is the button, not only its symbol.
        buttons.push_back(ui::Button(ui::Symbol("square.and.arrow.up")
                                         .frame(28, 28)
                                         .background(LogButtonStyle::shape().fill(InkStyle{0.06, 0.10}))
                                         .contentShape(LogButtonStyle::shape()),
                                     [callbacks, frame] {
                                         if (auto* w = ui::actionHostWindow())
                                             w->popUpMenu(diaryExportMenu(callbacks), {frame->minX(), frame->maxY()});
                                     })
                              .buttonStyle(ui::ButtonStyle::plain())
                              .background(ui::GeometryReader([frame](const ui::GeometryProxy& p) {
                                  *frame = p.frame;
                                  return ui::View();
                              }))
                              .help("Share or save this week as an image")
                              .accessibility(ui::Accessibility{.label = "Export Week", .identifier = "diary.export"}));
        row.push_back(ui::HStack(ui::VerticalAlignment::center, 6, std::move(buttons)).buttonStyle(LogButtonStyle::style()));
    }
    return ui::HStack(ui::VerticalAlignment::center, 12, std::move(row));
}

}  // namespace

ui::View DiaryLogPage(DiaryLogModel model, DiaryLogCallbacks callbacks) {
    return ui::EnvironmentReader([model = std::move(model), callbacks](const ui::Environment& env) {
        const bool reduce = env.reduceMotion;
        auto onPick = callbacks.onPick;
        std::function<void(const DayKey&)> pick = [onPick, reduce](const DayKey& day) {
            ui::withAnimation(diaryPickAnimation(reduce), [&] {
                if (onPick) onPick(day);
            });
        };
        std::vector<ui::View> parts{header(model, pick, callbacks)};
        if (model.isEmpty) {
            parts.push_back(SettingsSection(std::nullopt, std::nullopt, {EmptyLogRow()}));
        } else {
            parts.push_back(SettingsSection("Week at a glance", std::nullopt, {WeekNumbers(model.recap), WeekStrip(model, pick)}));
            std::vector<ui::View> songs, artists, day;
            for (std::size_t i = 0; i < model.recap.topTracks.size(); ++i)
                songs.push_back(EntryRow(int(i + 1), model.recap.topTracks[i], false).id("song-" + std::to_string(i)));
            if (songs.empty()) songs.push_back(LogNote("Nothing played this week yet."));
            for (std::size_t i = 0; i < model.recap.topArtists.size(); ++i)
                artists.push_back(EntryRow(int(i + 1), model.recap.topArtists[i], true).id("artist-" + std::to_string(i)));
            if (artists.empty()) artists.push_back(LogNote("Your artists show up here."));
            for (const auto& s : model.day.songs) day.push_back(DaySongRow(s, model.calendar).id("day-" + s.id));
            if (day.empty()) day.push_back(LogNote("Nothing played this day."));
            parts.push_back(SettingsSection("Top songs", std::nullopt, std::move(songs)));
            parts.push_back(SettingsSection("Top artists", std::nullopt, std::move(artists)));
            parts.push_back(SettingsSection(DiaryLogText::dayTitle(model), DiaryLogText::dayFootnote(model), std::move(day)));
        }
        ui::View page = ui::VStack(ui::HorizontalAlignment::leading, 22, std::move(parts))
                            .frame(ui::Frame{.maxWidth = 640, .alignment = ui::Alignment::leading()})
                            .padding(ui::Padding{.top = 40, .leading = 28, .bottom = 28, .trailing = 28})
                            .frame(ui::Frame{.maxWidth = platform::kInfinity});
        return ui::ScrollView(page).accessibilityIdentifier("diary.page");
    });
}

}  // namespace tolvin
