/*
 * Builds the listening log's page from a model and passes the user's actions on to callbacks.
 * DiaryLogSource splits the model into the week and the selected day, and the page's components
 * each read only the half they show. A click on a chip or a week button goes through one animated
 * pick function to onPick; the changed model then comes back through the source and renews the
 * parts that read it. The export button opens a menu whose entries call the share and export
 * callbacks.
 */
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
    // The menu items hold their own copy of the callback, because they can run after the reference
    // passed in here is gone.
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

// Each column may grow without limit, so the four share the row's width evenly whatever their
// text. The row is combined into a single accessibility element, so a number is read together with
// its label.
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
    // The three flags tell a chip whether its day is selected, is today, or is still to come. With
    // today a Wednesday and Monday selected, Monday's chip gets true, false, false and Thursday's
    // gets false, false, true.
    for (const auto& d : model.recap.days) {
        // The click handler runs long after this loop, so it needs its own copy of the day.
        const DayKey day = d.day;
        chips.push_back(DayChip(d, model.calendar, day == model.day.day, day == model.today, model.today < day,
                                [onPick, day] {
                                    if (onPick) onPick(day);
                                })
                            .id("chip-" + day.description()));
    }
    return ui::HStack(ui::VerticalAlignment::center, 4, std::move(chips)).padding(ui::Padding{.vertical = 4});
}

// week_ and day_ are derived from model_, not from `read`, so one reading of the log serves both.
// Each compares its new value with its old one, which is how a new selected day reaches day_
// without disturbing the readers of week_. The functions capture this, so the object must stay
// where it was made, and model_ is declared ahead of the two that depend on it.
DiaryLogSource::DiaryLogSource(std::function<DiaryLogModel()> read)
    : model_([read = std::move(read)] { return std::make_shared<const DiaryLogModel>(read()); }),
      week_([this] {
          const auto& m = *model_.get();
          return std::make_shared<const Week>(Week{m.recap, m.today, m.isEmpty, m.calendar});
      }),
      day_([this] { return model_.get()->day; }) {}

std::shared_ptr<DiaryLogSource> DiaryLogSource::constant(DiaryLogModel model) {
    // Each read hands out a copy of the same model, which compares equal to the one before, so
    // views built on it get no changes.
    return std::make_shared<DiaryLogSource>([model = std::move(model)] { return model; });
}

namespace {

using Week = DiaryLogSource::Week;
using Source = std::shared_ptr<const DiaryLogSource>;

// Puts the two halves together again for the helpers that take a whole DiaryLogModel.
DiaryLogModel modelOf(const Week& week, DiaryDayLog day) {
    return DiaryLogModel{week.recap, std::move(day), week.today, week.isEmpty, week.calendar};
}

// The week's buttons step from the day selected when they are pressed: the header is built again
// only when the week changes.
ui::View header(const Week& week, const Source& source, const std::function<void(const DayKey&)>& pick,
                const DiaryLogCallbacks& callbacks) {
    std::vector<ui::View> titles{ui::Text("Listening Log")
                                     .font(SettingsFont::pageTitle)
                                     .foregroundStyle(SettingsInk::primary)
                                     .accessibility(ui::Accessibility{.traits = ui::AccessibilityTrait::header})};
    // An empty log has no range worth showing and nothing to step through or export, so the header
    // is then the title alone.
    if (!week.isEmpty)
        titles.push_back(ui::Text(week.recap.range(week.calendar))
                             .font(SettingsFont::heroSubtitle)
                             .foregroundStyle(SettingsInk::secondary)
                             .contentTransition(ui::ContentTransition::numericText())
                             .accessibilityIdentifier("diary.range"));
    std::vector<ui::View> row{ui::VStack(ui::HorizontalAlignment::leading, 3, std::move(titles)), ui::Spacer(12)};
    if (!week.isEmpty) {
        // The header does not read the selected day, as that would rebuild it at every pick, so a
        // default day goes in here. The answer has to come from the week's own fields.
        const bool thisWeek = modelOf(week, {}).isThisWeek();
        std::vector<ui::View> buttons;
        // This button appears only while another week is shown. On the current week the forward
        // button is disabled as well, so the header offers no step beyond it.
        if (!thisWeek)
            buttons.push_back(ui::Button(ui::Text("This Week"), [pick, today = week.today] { pick(today); })
                                  .accessibilityIdentifier("diary.thisWeek"));
        // The step buttons do not keep the source alive; a press after it is gone does nothing.
        // They use model(), which is not an observed read.
        std::weak_ptr<const DiaryLogSource> weak = source;
        auto step = [pick, weak](int weeks) {
            if (auto s = weak.lock()) pick(s->model().stepped(weeks));
        };
        buttons.push_back(ui::Button(ui::Symbol("chevron.left"), [step] { step(-1); })
                              .help("Previous week")
                              .accessibility(ui::Accessibility{.label = "Previous Week", .identifier = "diary.previousWeek"}));
        buttons.push_back(ui::Button(ui::Symbol("chevron.right"), [step] { step(1); })
                              .disabled(thisWeek)
                              .help("Next week")
                              .accessibility(ui::Accessibility{.label = "Next Week", .identifier = "diary.nextWeek"}));
        // The frame is written by the geometry reader and read when the button is clicked, both
        // after this function has returned, so the two closures share it on the heap.
        auto frame = std::make_shared<platform::Rect>();
        // The menu drops from under the button, in the window that runs the click.
        // The whole square is the button, not only its symbol.
        buttons.push_back(ui::Button(ui::Symbol("square.and.arrow.up")
                                         .frame(28, 28)
                                         .background(LogButtonStyle::shape().fill(InkStyle{0.06, 0.10}))
                                         .contentShape(LogButtonStyle::shape()),
                                     [callbacks, frame] {
                                         // The menu's corner goes to the button's lower left: a
                                         // square with its top at 100 and a height of 28 puts the
                                         // menu at 128. Without a host window no menu opens.
                                         if (auto* w = ui::actionHostWindow())
                                             w->popUpMenu(diaryExportMenu(callbacks), {frame->minX(), frame->maxY()});
                                     })
                              .buttonStyle(ui::ButtonStyle::plain())
                              .background(ui::GeometryReader([frame](const ui::GeometryProxy& p) {
                                  *frame = p.frame;
                                  // The reader is there only to record the frame, so it adds
                                  // nothing visible.
                                  return ui::View();
                              }))
                              .help("Share or save this week as an image")
                              .accessibility(ui::Accessibility{.label = "Export Week", .identifier = "diary.export"}));
        // The style is set on the whole row. The export button sets the plain style for itself,
        // which is why it draws its own background in the same shape.
        row.push_back(ui::HStack(ui::VerticalAlignment::center, 6, std::move(buttons)).buttonStyle(LogButtonStyle::style()));
    }
    return ui::HStack(ui::VerticalAlignment::center, 12, std::move(row));
}

// One builder serves both lists, and `artists` picks the title, the row's look and the id prefix.
// Ids follow the position and not the entry: the first song is rank 1 with id "song-0", whichever
// song it is.
ui::View entries(const std::vector<WeekRecap::Entry>& list, bool artists, const char* none) {
    std::vector<ui::View> rows;
    const std::string prefix = artists ? "artist-" : "song-";
    for (std::size_t i = 0; i < list.size(); ++i)
        rows.push_back(EntryRow(int(i + 1), list[i], artists).id(prefix + std::to_string(i)));
    // A section without entries gets one explanatory row, so its title does not stand over
    // nothing.
    if (rows.empty()) rows.push_back(LogNote(none));
    return SettingsSection(artists ? "Top artists" : "Top songs", std::nullopt, std::move(rows));
}

ui::View daySection(const DiaryDayLog& log, const Week& week) {
    std::vector<ui::View> rows;
    // These rows are identified by the song's own id, so a row stays tied to its song when its
    // place in the day changes.
    for (const auto& s : log.songs) rows.push_back(DaySongRow(s, week.calendar).id("day-" + s.id));
    if (rows.empty()) rows.push_back(LogNote("Nothing played this day."));
    // The title and footnote helpers take a whole model, so the day is joined to the week for
    // them.
    const DiaryLogModel model = modelOf(week, log);
    return SettingsSection(DiaryLogText::dayTitle(model), DiaryLogText::dayFootnote(model), std::move(rows));
}

}  // namespace

// The fixed model is wrapped in a constant source, so both forms of the page run through the same
// code.
ui::View DiaryLogPage(DiaryLogModel model, DiaryLogCallbacks callbacks) {
    return DiaryLogPage(DiaryLogSource::constant(std::move(model)), std::move(callbacks));
}

// Each part is a component: the week's parts read the week, the strip and the day's section the
// selected day, so a pick builds and repaints those two alone, and the rest keeps its layout.
ui::View DiaryLogPage(Source source, DiaryLogCallbacks callbacks) {
    return ui::EnvironmentReader([source = std::move(source), callbacks](const ui::Environment& env) {
        const bool reduce = env.reduceMotion;
        auto onPick = callbacks.onPick;
        // The callback runs inside withAnimation, so the changes it makes to observed state are
        // animated. Chips and week buttons both use this function and therefore move alike. A
        // missing onPick makes a pick do nothing.
        std::function<void(const DayKey&)> pick = [onPick, reduce](const DayKey& day) {
            ui::withAnimation(diaryPickAnimation(reduce), [&] {
                if (onPick) onPick(day);
            });
        };
        return ui::Component([source, callbacks, pick] {
            // The outer component reads the week and never the day; reading the day here would
            // rebuild the whole page at each pick. The parts below capture this copy by value,
            // since they are built after this function returns.
            const Week week = source->week();
            std::vector<ui::View> parts{ui::Component([week, source, pick, callbacks] { return header(week, source, pick, callbacks); })};
            // With nothing in the log a single row takes the place of the strip, the lists and the
            // day's songs.
            if (week.isEmpty) {
                parts.push_back(SettingsSection(std::nullopt, std::nullopt, {EmptyLogRow()}));
            } else {
                // The strip is a component of its own inside the section because it reads the day.
                // The section around it does not, so a pick leaves the numbers above the strip
                // alone.
                auto strip = ui::Component([week, source, pick] {
                    return WeekStrip(modelOf(week, source->day()), pick);
                });
                parts.push_back(ui::Component([week, strip] {
                    return SettingsSection("Week at a glance", std::nullopt, {WeekNumbers(week.recap), strip});
                }));
                parts.push_back(ui::Component([week] { return entries(week.recap.topTracks, false, "Nothing played this week yet."); }));
                parts.push_back(ui::Component([week] { return entries(week.recap.topArtists, true, "Your artists show up here."); }));
                // The day is read inside this component's function and not passed in, which ties
                // the section to the day's changes.
                parts.push_back(ui::Component([week, source] { return daySection(source->day(), week); }));
            }
            // The column stops growing at 640, or 696 with its padding of 28 on either side, so
            // lines stay short in a wide window. The outer frame then takes whatever width is
            // left.
            ui::View page = ui::VStack(ui::HorizontalAlignment::leading, 22, std::move(parts))
                                .frame(ui::Frame{.maxWidth = 640, .alignment = ui::Alignment::leading()})
                                .padding(ui::Padding{.top = 40, .leading = 28, .bottom = 28, .trailing = 28})
                                .frame(ui::Frame{.maxWidth = platform::kInfinity});
            return ui::ScrollView(page).accessibilityIdentifier("diary.page");
        });
    });
}

}  // namespace tolvin
