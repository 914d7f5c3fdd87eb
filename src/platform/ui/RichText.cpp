// The view of attributed text: laid out and drawn like Text, with its runs' fonts, colours
// and inline symbols.

#include <cmath>
#include <mutex>

#include "platform/ui/Element.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

class AttributedTextNode final : public ViewNode {
public:
    explicit AttributedTextNode(AttributedText text) : text_(std::move(text)) {}

    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        Size proposal{p.width.value_or(kInfinity), p.height.value_or(kInfinity)};
        // Asked how small it can get: nothing wide, as tall as its natural layout.
        if (p.width && !(*p.width > 0)) {
            auto natural = layout(ctx.environment().textOptions(), {kInfinity, proposal.height});
            return {0, std::ceil(natural->size().height * 64) / 64};
        }
        Size s = layout(ctx.environment().textOptions(), proposal)->size();
        return {std::ceil(s.width * 64) / 64, std::ceil(s.height * 64) / 64};
    }

    Element place(const Rect& r, const LayoutContext& ctx) const override {
        const auto& env = ctx.environment();
        auto laid = layout(env.textOptions(), {r.width() + 0.02, r.height() + 0.02});
        Element e;
        e.kind = "Text";
        e.frame = r;
        e.key = ctx.path();
        e.text = text_.plainText();
        e.hitArea = HitArea::frame;
        e.accessibility.traits = AccessibilityTrait::staticText;
        Paint paint = env.foregroundPaint(r);
        Point origin = r.origin;
        e.draw = [laid, paint, origin](platform::Canvas& c) { c.drawText(*laid, origin, paint); };
        return e;
    }

    std::optional<double> baseline(bool first, Size size, const LayoutContext& ctx) const override {
        auto laid = layout(ctx.environment().textOptions(), {size.width + 0.02, size.height + 0.02});
        return first ? laid->metrics().firstBaseline : laid->metrics().lastBaseline;
    }

private:
    // Layouts are kept with the node: a pass measures the same text several times, and a
    // cached component reuses its node across passes.
    std::shared_ptr<const TextLayout> layout(const TextOptions& o, Size proposal) const {
        std::lock_guard lock(mutex_);
        for (const auto& c : cache_)
            if (c.options == o && c.proposal.width == proposal.width && c.proposal.height == proposal.height)
                return c.layout;
        auto laid = std::make_shared<const TextLayout>(text_, o, proposal);
        if (cache_.size() >= 8) cache_.erase(cache_.begin());
        cache_.push_back({o, proposal, laid});
        return laid;
    }

    struct Cached {
        TextOptions options;
        Size proposal;
        std::shared_ptr<const TextLayout> layout;
    };
    AttributedText text_;
    mutable std::mutex mutex_;
    mutable std::vector<Cached> cache_;
};

}  // namespace

View Text(AttributedText text) { return View(std::make_shared<AttributedTextNode>(std::move(text))); }

}  // namespace platform::ui
