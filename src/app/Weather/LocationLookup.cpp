/*
 * Turns this computer's position or a typed city into a named place, and coordinates into a time
 * zone. locate() and geocode() first end what ran before, and their callbacks carry the generation
 * they started with, so a late answer finds a different number and is dropped. All three lookups
 * go through withGazetteer(), which loads the city list on the worker pool and hands it over on
 * the main loop. Callbacks hold the lookup weakly, so a pending one does not keep it alive.
 */
#include "app/Weather/LocationLookup.h"

#include "core/App/ProductIdentity.h"
#include "platform/runtime/DispatchQueue.h"

namespace tolvin {

std::shared_ptr<LocationLookup> LocationLookup::make() {
    Options options;
    options.position = platform::location::geoclue({ProductInfo::bundleID, 30, std::nullopt});
    return make(std::move(options));
}

// The object must be owned by a shared_ptr: without one weak_from_this() is empty, and every
// callback below would return without doing anything.
std::shared_ptr<LocationLookup> LocationLookup::make(Options options) {
    return std::make_shared<LocationLookup>(Private{}, std::move(options));
}

LocationLookup::LocationLookup(Private, Options options) : options_(std::move(options)) {}

LocationLookup::~LocationLookup() {
    if (options_.position) options_.position->cancel();
}

void LocationLookup::cancel() {
    // Raised so that answers already queued fail their check. If locate() captured 5 and a second
    // call makes it 6, the first answer compares 5 with 6 and stops.
    ++generation_;
    pending_ = nullptr;
    if (options_.position) options_.position->cancel();
}

void LocationLookup::finish(PlaceResult result) {
    // Moved out before the call because the completion may start another locate(), whose new
    // pending_ must not be cleared afterwards. isRequesting() is already false when the completion
    // runs.
    auto completion = std::move(pending_);
    pending_ = nullptr;
    if (completion) completion(std::move(result));
}

void LocationLookup::locate(Completion completion) {
    cancel();
    pending_ = std::move(completion);
    if (!options_.position) {
        // Nothing can tell this computer's position.
        std::weak_ptr<LocationLookup> weak = weak_from_this();
        // Posted instead of called directly, so locate() has returned before its completion runs
        // and a cancel() in between still counts.
        platform::mainQueue().async([weak, generation = generation_] {
            auto self = weak.lock();
            if (self && self->generation_ == generation) self->finish(PlaceProblem::accessOff());
        });
        return;
    }
    std::weak_ptr<LocationLookup> weak = weak_from_this();
    const auto generation = generation_;
    options_.position->request([weak, generation](platform::location::PositionResult result) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        if (const auto* failure = std::get_if<platform::location::PositionFailure>(&result)) {
            self->finish(*failure == platform::location::PositionFailure::accessOff ? PlaceProblem::accessOff()
                                                                                    : PlaceProblem::unreadable());
            return;
        }
        const auto position = std::get<platform::location::Position>(result);
        self->withGazetteer([weak, generation, position](const platform::location::Gazetteer& gazetteer) {
            auto lookup = weak.lock();
            // Checked a second time, since the list may take several turns of the main loop to
            // load and a cancel() can fall between the two steps.
            if (!lookup || lookup->generation_ != generation) return;
            const auto city = gazetteer.nearest(position.latitude, position.longitude, namingRadius);
            // The city lends only its name; the coordinates stay the measured ones.
            lookup->finish(WeatherPlace{city ? city->name : "Current Location", position.latitude, position.longitude,
                                        WeatherPlace::Source::location});
        });
    });
}

void LocationLookup::geocode(const std::string& text, Completion completion) {
    cancel();
    std::weak_ptr<LocationLookup> weak = weak_from_this();
    const auto generation = generation_;
    // The completion travels in this callback and not in pending_, so isRequesting() stays false
    // during a city search and only the generation can stop it.
    withGazetteer([weak, generation, text, completion = std::move(completion)](const platform::location::Gazetteer& gazetteer) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || !completion) return;
        if (auto city = gazetteer.find(text)) {
            completion(WeatherPlace{city->name, city->latitude, city->longitude, WeatherPlace::Source::city});
        } else {
            completion(PlaceProblem::notFound(text));
        }
    });
}

void LocationLookup::zone(double latitude, double longitude, std::function<void(std::optional<std::string>)> completion) {
    // The nearest city is a scan of the whole list: it runs on the worker pool, not the main loop.
    std::weak_ptr<LocationLookup> weak = weak_from_this();
    // No generation is captured: cancel() and new lookups leave a zone request running.
    withGazetteer([weak, latitude, longitude, completion = std::move(completion)](const platform::location::Gazetteer&) {
        auto self = weak.lock();
        if (!self) return;
        // The job shares ownership of the list, so the scan can finish even if the lookup is
        // destroyed meanwhile.
        platform::WorkerPool::shared().async([list = self->gazetteer_, latitude, longitude, completion] {
            auto zone = list->zone(latitude, longitude);
            platform::mainQueue().async([completion, zone = std::move(zone)] {
                if (completion) completion(zone);
            });
        });
    });
}

void LocationLookup::withGazetteer(std::function<void(const platform::location::Gazetteer&)> use) {
    std::weak_ptr<LocationLookup> weak = weak_from_this();
    if (gazetteer_) {
        // Still answered on a later turn of the main loop, like a first lookup.
        platform::mainQueue().async([weak, use = std::move(use)] {
            if (auto self = weak.lock()) use(*self->gazetteer_);
        });
        return;
    }
    // Requests made during the load queue up here, and only the first one starts it.
    waiting_.push_back(std::move(use));
    if (loading_) return;
    loading_ = true;
    platform::WorkerPool::shared().async([weak, folder = options_.gazetteerFolder] {
        auto loaded = platform::location::Gazetteer::load(folder);
        platform::mainQueue().async([weak, loaded] {
            auto self = weak.lock();
            if (!self) return;
            // Set before the waiting callbacks run, because the one from zone() reads gazetteer_
            // and not its argument.
            self->gazetteer_ = loaded;
            self->loading_ = false;
            auto waiting = std::move(self->waiting_);
            self->waiting_.clear();
            for (auto& use : waiting) use(*loaded);
        });
    });
}

}  // namespace tolvin
