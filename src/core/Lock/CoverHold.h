/*
 * Tracks the cover on screen, the one fading out and the one still awaited. receive() and expire()
 * decide what happens and hand each real change to commit(), which moves the current frame to
 * outgoing and starts a fade. The returned Change tells the caller whether to switch at once or
 * animate. While a fade runs, progress() gives the blend, and settle() drops the outgoing frame
 * once the fade time has passed.
 */
#pragma once
// Which cover a surface shows while songs change: the old cover is held while a new one
// loads (up to holdLimit), replaced with a crossfade once ready, or by a flat tone when the
// new one never comes. A plain value without a clock: every timed call receives `now`
// (seconds on the caller's monotonic clock) and the caller arms the timers it asks for.
#include <optional>
#include <string>
#include <utility>

#include "core/Lock/PaletteColor.h"

namespace tolvin {

template <class Item>
class CoverHold {
public:
    static constexpr double fade = 0.5;
    static constexpr double holdLimit = 1.5;

    // With a tone the frame is a flat placeholder for its item; without one it stands for the real
    // cover.
    struct Frame {
        std::string key;
        Item item;
        std::optional<PaletteColor> tone;
        bool operator==(const Frame&) const = default;
    };

    struct Waiting {
        std::string key;
        Item item;
        double since = 0;
        bool operator==(const Waiting&) const = default;
    };

    struct Input {
        enum class Kind { ready, loading, missing };
        Kind kind;
        Item item;
        static Input ready(Item i) { return {Kind::ready, std::move(i)}; }
        static Input loading(Item i) { return {Kind::loading, std::move(i)}; }
        static Input missing(Item i) { return {Kind::missing, std::move(i)}; }
        bool operator==(const Input&) const = default;
    };

    enum class Change { none, instant, crossfade };

    CoverHold() = default;
    void reset() { *this = CoverHold(); }

    const std::optional<Frame>& current() const { return current_; }
    const std::optional<Frame>& outgoing() const { return outgoing_; }
    const std::optional<double>& fadeStartedAt() const { return fadeStartedAt_; }
    const std::optional<Waiting>& waiting() const { return waiting_; }

    // A hold that began at 10.0 ends at 11.5. Empty when no cover is awaited, so there is no timer
    // to arm.
    std::optional<double> expiresAt() const {
        if (!waiting_) return std::nullopt;
        return waiting_->since + holdLimit;
    }

    Change receive(const std::string& key, const Input& input, const PaletteColor& fallback, double now) {
        switch (input.kind) {
        case Input::Kind::ready:
            waiting_.reset();
            // The same cover reported twice causes no fade. A cover that replaces the tone of its
            // own key does not match here and goes on to commit().
            if (current_ && current_->key == key && !current_->tone && current_->item == input.item)
                return Change::none;
            return commit(Frame{key, input.item, std::nullopt}, now);
        case Input::Kind::loading:
            // With nothing on screen there is no old cover to hold, so the tone appears at once.
            if (!current_) return commit(Frame{key, input.item, fallback}, now);
            if (current_->key == key) {
                waiting_.reset();
                return Change::none;
            }
            // Only a different key restarts the clock. Loading reported at 10.0 and again at 11.0
            // for one key still expires at 11.5, so repeated reports cannot stretch the hold.
            if (!waiting_ || waiting_->key != key) waiting_ = Waiting{key, input.item, now};
            else waiting_->item = input.item;
            return Change::none;
        case Input::Kind::missing:
            waiting_.reset();
            if (current_ && current_->key == key && current_->tone) {
                // The tone for this key is already up, so the item is swapped in place without a
                // second fade.
                if (!(current_->item == input.item)) current_->item = input.item;
                return Change::none;
            }
            return commit(Frame{key, input.item, fallback}, now);
        }
        return Change::none;
    }

    Change expire(double now, const PaletteColor& fallback) {
        if (!waiting_) return Change::none;
        // The time is checked again here, so a timer that fires early changes nothing and has to
        // be armed again.
        if (now - waiting_->since >= holdLimit) {
            Waiting w = std::move(*waiting_);
            waiting_.reset();
            return commit(Frame{std::move(w.key), std::move(w.item), fallback}, now);
        }
        return Change::none;
    }

    double progress(double now) const {
        if (!fadeStartedAt_ || !outgoing_) return 1;
        return eased((now - *fadeStartedAt_) / fade);
    }

    // Returns true once per fade, on the first call at or after its end; later calls find no
    // outgoing frame.
    bool settle(double now) {
        if (!outgoing_) return false;
        if (!fadeStartedAt_ || now - *fadeStartedAt_ < fade) return false;
        outgoing_.reset();
        fadeStartedAt_.reset();
        return true;
    }

    // Ease-in-out cubic.
    static double eased(double t) {
        // The negated comparison also sends NaN to 0.
        if (!(t > 0)) return 0;
        if (t > 1) t = 1;
        if (t < 0.5) return 4 * t * t * t;
        double u = 2 - 2 * t;
        return 1 - u * u * u / 2;
    }

    bool operator==(const CoverHold&) const = default;

private:
    Change commit(Frame frame, double now) {
        if (!current_) {
            current_ = std::move(frame);
            outgoing_.reset();
            fadeStartedAt_.reset();
            return Change::instant;
        }
        // A commit during a running fade drops the older outgoing frame and restarts the fade from
        // the current one. The current frame must be moved out before it is overwritten.
        outgoing_ = std::move(current_);
        current_ = std::move(frame);
        fadeStartedAt_ = now;
        return Change::crossfade;
    }

    // outgoing_ and fadeStartedAt_ are set and cleared together. waiting_ is filled only while
    // current_ holds a frame with another key.
    std::optional<Frame> current_;
    std::optional<Frame> outgoing_;
    std::optional<double> fadeStartedAt_;
    std::optional<Waiting> waiting_;
};

}  // namespace tolvin
