#pragma once
// What the diary's artwork keeps to itself, for tests: the images in memory (least recently used
// first), the disk reads started, and a hook run on the worker between a scan's listing and its
// return.
#include <functional>
#include <string>
#include <vector>

#include "app/Diary/DiaryArtwork.h"

namespace tolvin {

class DiaryArtworkProbe {
public:
    explicit DiaryArtworkProbe(DiaryArtwork& artwork) : a_(artwork) {}
    std::vector<std::string> cachedKeys() const { return a_.order_; }
    std::size_t diskReads() const { return a_.diskReads_; }
    void setAfterListing(std::function<void()> hook) { a_.afterListing_ = std::move(hook); }

private:
    DiaryArtwork& a_;
};

inline DiaryArtworkProbe inspect(const std::shared_ptr<DiaryArtwork>& artwork) { return DiaryArtworkProbe(*artwork); }

}  // namespace tolvin
