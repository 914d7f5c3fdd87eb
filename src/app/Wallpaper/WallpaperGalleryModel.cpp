/*
 * Keeps the gallery's state in observables and turns a wallpaper choice into cached pictures. A
 * view asks image for a choice, shows the placeholder colours while that is null, and runs load,
 * which has the controller render and then replaces the images map. The cache is addressed by the
 * text key builds, so that text must stay in step with the prefix and ending tests in
 * dropOldCovers and removePhoto. Photos enter through drop or addPhoto and become the selection
 * once imported; removePhoto drops their pictures and moves the selection on.
 */
#include "app/Wallpaper/WallpaperGalleryModel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/foundation/Paths.h"
#include "platform/foundation/UUID.h"

namespace tolvin {

namespace fs = std::filesystem;

// The model has to live in a shared_ptr: load and addPhoto call weak_from_this, which gives an
// empty pointer otherwise.
std::shared_ptr<WallpaperGalleryModel> WallpaperGalleryModel::make(std::shared_ptr<WallpaperController> controller) {
    return std::make_shared<WallpaperGalleryModel>(Private{}, std::move(controller));
}

// Starts on the first category and its first item; without an item the choice falls back to the
// cover. The photo style is carried over only if the last applied wallpaper was a photo.
WallpaperGalleryModel::WallpaperGalleryModel(Private, std::shared_ptr<WallpaperController> controller)
    : controller_(std::move(controller)) {
    const auto& catalogue = controller_->catalogue();
    category.set(catalogue.categories.empty() ? std::string() : catalogue.categories.front().id);
    const auto items = catalogue.itemsIn(category.peek());
    selection.set(items.empty() ? WallpaperChoice::cover(CoverWallpaperKind::cover) : WallpaperChoice::item(items.front().id));
    if (const auto& last = controller_->lastApplied.peek(); last && last->kind == WallpaperChoice::Kind::photo)
        photoStyle_.set(last->style);
}

void WallpaperGalleryModel::setPhotoStyle(PhotoWallpaperStyle style) {
    photoStyle_.set(style);
    const auto& current = selection.peek();
    if (current.kind == WallpaperChoice::Kind::photo && current.style != style)
        selection.set(WallpaperChoice::photo(current.photoID, style));
}

// A screen without an id is left out, since target could not name it; one without a name shows its
// id.
std::vector<WallpaperGalleryModel::Display> WallpaperGalleryModel::screens() const {
    std::vector<Display> out;
    for (const auto& s : controller_->attachedScreens())
        if (!s.id.empty()) out.push_back({s.id, s.name.empty() ? s.id : s.name});
    return out;
}

// The target's screen decides; with no target, or one that is not attached, the first screen does,
// and with no screens the result is 1600x1000. A 2560x1440 screen gives 1440 / 2560 * 1600 = 900.
// The target is read with peek, so a view that must follow it reads it with get as well.
std::pair<int, int> WallpaperGalleryModel::previewSize() const {
    const auto screens = controller_->attachedScreens();
    double width = 1600, height = 1000;
    const WallpaperScreen* found = nullptr;
    if (const auto& id = target.peek())
        for (const auto& s : screens)
            if (s.id == *id) found = &s;
    if (!found && !screens.empty()) found = &screens.front();
    if (found) width = found->pixelWidth, height = found->pixelHeight;
    // std::round takes halves away from zero.
    const double h = width > 0 ? std::round(height / width * previewWidth) : 1000;
    // The finite test has to come first: clamp passes a NaN through, and the cast to int below has
    // no defined result for one. A 5120x1000 screen gives 313 and is raised to 400.
    const double clamped = std::clamp(std::isfinite(h) ? h : 1000.0, double(minPreviewHeight), 16384.0);
    return {previewWidth, int(clamped)};
}

// The tail holds what can change under the same choice: the source's key for a cover, the pixel
// size for a photo preview, as in "|preview|1600x900". A new source or size therefore misses the
// cache.
std::string WallpaperGalleryModel::key(const WallpaperChoice& choice, bool preview) {
    std::string tail;
    if (choice.kind == WallpaperChoice::Kind::cover) {
        const auto source = controller_->coverSource();
        tail = source ? source->key : "none";
    } else if (choice.kind == WallpaperChoice::Kind::photo && preview) {
        tail = std::to_string(previewWidth) + "x" + std::to_string(previewSize().second);
    }
    return choice.id() + "|" + (preview ? "preview" : "thumb") + "|" + tail;
}

platform::ImageRef WallpaperGalleryModel::image(const WallpaperChoice& choice, bool preview) {
    const auto& cached = images.get();
    const auto it = cached.find(key(choice, preview));
    return it == cached.end() ? nullptr : it->second;
}

// Everything needed after the await is a local or goes through the weak pointer, so load itself
// does not rely on the model outliving the render. The key is fixed at the start, because the
// cover source or the target may change meanwhile.
platform::Task<void> WallpaperGalleryModel::load(WallpaperChoice choice, bool preview) {
    const std::string k = key(choice, preview);
    if (images.peek().contains(k) || loading_.contains(k)) co_return;
    if (choice.kind == WallpaperChoice::Kind::cover && !controller_->coverSource()) co_return;
    // Nothing suspends between the test above and this insert, so two loads of one key cannot both
    // start. Each way out after the await must erase the key, or that picture could never be
    // loaded again.
    loading_.insert(k);
    const int width = preview ? previewWidth : thumbWidth;
    const int height = preview ? previewSize().second : thumbHeight;
    const std::weak_ptr<WallpaperGalleryModel> weak = weak_from_this();
    const auto controller = controller_;
    platform::ImageRef picture;
    try {
        picture = co_await controller->image(choice, width, height);
    } catch (const platform::CancellationError&) {
        if (const auto self = weak.lock()) self->loading_.erase(k);
        throw;
    } catch (...) {
        // Nothing cached and nothing said: the placeholder stays and a later load tries again.
        if (const auto self = weak.lock()) self->loading_.erase(k);
        co_return;
    }
    const auto self = weak.lock();
    if (!self) co_return;
    self->loading_.erase(k);
    if (platform::taskIsCancelled() || !picture || picture->width() <= 0) co_return;
    auto cached = self->images.peek();
    // Sets the scale so that the picture is half the requested width in points: 1600 pixels give
    // 2, and a render only 1200 wide gives 1.5, both 800 points.
    cached[k] = picture->withScale(double(picture->width()) / double(width / 2));
    self->images.set(std::move(cached));
    if (preview) self->remember(k);
    // Runs after remember, so that a preview whose cover source changed during the render leaves
    // both the map and the order.
    if (choice.kind == WallpaperChoice::Kind::cover) self->dropOldCovers();
}

// Moves the key to the newest end, then evicts from the oldest. With A, B, C, D kept, E pushes A
// out. The order is that of finished loads; looking at a picture does not renew it.
void WallpaperGalleryModel::remember(const std::string& previewKey) {
    std::erase(previewOrder_, previewKey);
    previewOrder_.push_back(previewKey);
    if (previewOrder_.size() <= keptPreviews) return;
    auto cached = images.peek();
    while (previewOrder_.size() > keptPreviews) {
        cached.erase(previewOrder_.front());
        previewOrder_.erase(previewOrder_.begin());
    }
    images.set(std::move(cached));
}

void WallpaperGalleryModel::forgetMissingPreviews() {
    const auto& cached = images.peek();
    std::erase_if(previewOrder_, [&](const std::string& k) { return !cached.contains(k); });
}

// Erases cover previews and thumbnails whose key does not end in the current source's key. Without
// a source the ending is "|none", so the covers of the last source go.
void WallpaperGalleryModel::dropOldCovers() {
    const auto source = controller_->coverSource();
    const std::string ending = "|" + (source ? source->key : std::string("none"));
    auto cached = images.peek();
    std::erase_if(cached, [&](const auto& entry) {
        const std::string& k = entry.first;
        return k.starts_with("cover-") && !k.ends_with(ending);
    });
    images.set(std::move(cached));
    forgetMissingPreviews();
}

std::string WallpaperGalleryModel::title(const WallpaperChoice& choice) {
    switch (choice.kind) {
    case WallpaperChoice::Kind::item: {
        const auto* item = controller_->catalogue().item(choice.itemID);
        return item ? item->title : choice.itemID;
    }
    case WallpaperChoice::Kind::cover:
        return std::string(tolvin::title(choice.coverKind));
    case WallpaperChoice::Kind::photo:
        break;
    }
    const auto& store = controller_->photos();
    // The list is read only after load, so that a photo's name can be found; an unknown id gets
    // the general title below.
    store->load();
    for (const auto& photo : store->photos.peek())
        if (photo.id == choice.photoID) return photo.name;
    return "Your Photo";
}

// Never returns an empty list: photos, items that are not procedural and covers without a source
// get two greys. The large preview takes the first colour unchecked.
std::vector<platform::Color> WallpaperGalleryModel::placeholder(const WallpaperChoice& choice) {
    std::vector<PaletteColor> colours;
    if (choice.kind == WallpaperChoice::Kind::item) {
        if (const auto* item = controller_->catalogue().item(choice.itemID))
            if (const auto* procedural = std::get_if<ProceduralWallpaper>(&item->source)) colours = procedural->colours;
    } else if (choice.kind == WallpaperChoice::Kind::cover) {
        if (const auto source = controller_->coverSource()) colours = source->colours;
    }
    if (colours.empty()) return {platform::Color(0.2, 0.2, 0.22), platform::Color(0.32, 0.32, 0.35)};
    std::vector<platform::Color> result;
    for (const auto& c : colours) result.emplace_back(c.r, c.g, c.b, 1);
    return result;
}

// The temporary file is deleted whether the import succeeds or throws. The style is read after the
// import, so a change made while it ran counts.
platform::TaskHandle WallpaperGalleryModel::addPhoto(fs::path path, bool temporary) {
    const std::weak_ptr<WallpaperGalleryModel> weak = weak_from_this();
    const auto store = controller_->photos();
    return platform::spawn([weak, store, path, temporary]() -> platform::Task<void> {
        std::optional<UserPhoto> added;
        try {
            added = co_await store->add(path);
        } catch (...) {
            if (temporary) {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
            throw;
        }
        if (temporary) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
        const auto self = weak.lock();
        if (!self || !added) co_return;
        self->selection.set(WallpaperChoice::photo(added->id, self->photoStyle_.peek()));
    });
}

std::optional<fs::path> WallpaperGalleryModel::dropDirectory() const {
    if (dropFolder) return platform::paths::privateDirectory(*dropFolder) ? dropFolder : std::nullopt;
    return platform::paths::userTemporaryDirectory();
}

// False means only that the drag held neither a file nor a picture. Later failures still return
// true, because the drop was accepted, and leave nothing selected.
bool WallpaperGalleryModel::drop(const platform::ui::DragItem& item) {
    if (!item.filePaths.empty()) {
        addPhoto(item.filePaths.front(), false);
        return true;
    }
    if (!item.image) return false;
    const auto folder = dropDirectory();
    if (!folder) return true;  // taken, then ended silently: nowhere private to write it
    const auto bytes = platform::encodePNG(*item.image);
    if (bytes.empty()) return true;
    const fs::path copy = *folder / (std::string(dropPrefix) + platform::UUID::random().uuidString() + ".png");
    // O_EXCL makes the call fail if the name already exists, and mode 0600 limits the copy to the
    // user.
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += std::size_t(n);
    }
    // close is part of the test because it can report a late write error. It runs here only after
    // a full write, so the branch below closes the descriptor only when the write fell short.
    const bool complete = written == bytes.size() && ::close(fd) == 0;
    if (!complete) {
        if (written != bytes.size()) ::close(fd);
        ::unlink(copy.c_str());
        return true;
    }
    addPhoto(copy, true);
    return true;
}

void WallpaperGalleryModel::removePhoto(std::string id) {
    const auto& store = controller_->photos();
    store->remove(id);
    if (const auto& last = controller_->lastApplied.peek();
        last && last->kind == WallpaperChoice::Kind::photo && last->photoID == id)
        controller_->lastApplied.set(std::nullopt);
    auto cached = images.peek();
    // The dash and bar bound the id within the key, so the photo's previews and thumbnails go in
    // whatever style they were rendered.
    const std::string needle = "-" + id + "|";
    std::erase_if(cached, [&](const auto& entry) {
        return entry.first.starts_with("photo-") && entry.first.find(needle) != std::string::npos;
    });
    images.set(std::move(cached));
    forgetMissingPreviews();
    const auto& current = selection.peek();
    // The selection moves only if it showed the removed photo: to the first remaining photo, else
    // the category's first item, else the cover.
    if (current.kind != WallpaperChoice::Kind::photo || current.photoID != id) return;
    const auto& remaining = store->photos.peek();
    if (!remaining.empty()) {
        selection.set(WallpaperChoice::photo(remaining.front().id, photoStyle_.peek()));
        return;
    }
    const auto items = controller_->catalogue().itemsIn(category.peek());
    selection.set(items.empty() ? WallpaperChoice::cover(CoverWallpaperKind::cover) : WallpaperChoice::item(items.front().id));
}

}  // namespace tolvin
