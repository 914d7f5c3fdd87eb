#include "platform/ui/TextField.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>

#include "platform/graphics/Symbols.h"
#include "platform/graphics/Text.h"
#include "platform/ui/Element.h"
#include "platform/ui/LayoutContext.h"
#include "platform/ui/SecureText.h"

namespace platform::ui {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The code point at `i` (valid UTF-8 assumed: the text is repaired on the way in).
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t* length = nullptr) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - i);
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (length) *length = n;
    return cp;
}

bool isWordChar(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

std::size_t countCodePoints(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += isContinuation(c) ? 0 : 1;
    return n;
}

}  // namespace

// --- Editing ----------------------------------------------------------------------------

std::string TextEditing::selectedText() const {
    auto [a, b] = selection();
    return text_.substr(a, b - a);
}

void TextEditing::setText(std::string_view text) {
    if (text == text_) return;
    text_ = sanitizeUTF8(text);
    caret_ = anchor_ = text_.size();
}

std::size_t TextEditing::previousBoundary(std::size_t i) const {
    if (i == 0) return 0;
    --i;
    while (i > 0 && isContinuation(text_[i])) --i;
    return i;
}

std::size_t TextEditing::nextBoundary(std::size_t i) const {
    if (i >= text_.size()) return text_.size();
    ++i;
    while (i < text_.size() && isContinuation(text_[i])) ++i;
    return i;
}

std::size_t TextEditing::wordStart(std::size_t i) const {
    while (i > 0 && !isWordChar(codePointAt(text_, previousBoundary(i)))) i = previousBoundary(i);
    while (i > 0 && isWordChar(codePointAt(text_, previousBoundary(i)))) i = previousBoundary(i);
    return i;
}

std::size_t TextEditing::wordEnd(std::size_t i) const {
    while (i < text_.size() && !isWordChar(codePointAt(text_, i))) i = nextBoundary(i);
    while (i < text_.size() && isWordChar(codePointAt(text_, i))) i = nextBoundary(i);
    return i;
}

void TextEditing::setCaret(std::size_t offset, bool extend) {
    offset = std::min(offset, text_.size());
    while (offset > 0 && offset < text_.size() && isContinuation(text_[offset])) --offset;
    caret_ = offset;
    if (!extend) anchor_ = caret_;
}

void TextEditing::moveLeft(bool extend, bool byWord) {
    if (hasSelection() && !extend && !byWord) return setCaret(selection().first);
    setCaret(byWord ? wordStart(caret_) : previousBoundary(caret_), extend);
}

void TextEditing::moveRight(bool extend, bool byWord) {
    if (hasSelection() && !extend && !byWord) return setCaret(selection().second);
    setCaret(byWord ? wordEnd(caret_) : nextBoundary(caret_), extend);
}

void TextEditing::selectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

void TextEditing::selectWord(std::size_t offset) {
    setCaret(offset);
    auto [start, end] = wordRange(caret_);
    anchor_ = start;
    caret_ = end;
}

std::pair<std::size_t, std::size_t> TextEditing::wordRange(std::size_t offset) const {
    std::size_t at = std::min(offset, text_.size());
    while (at > 0 && at < text_.size() && isContinuation(text_[at])) --at;
    // On a word: the word; on anything else (spaces, punctuation): that run.
    bool word = at < text_.size() ? isWordChar(codePointAt(text_, at))
                                  : at > 0 && isWordChar(codePointAt(text_, previousBoundary(at)));
    std::size_t start = at, end = at;
    while (start > 0 && isWordChar(codePointAt(text_, previousBoundary(start))) == word) start = previousBoundary(start);
    while (end < text_.size() && isWordChar(codePointAt(text_, end)) == word) end = nextBoundary(end);
    return {start, end};
}

void TextEditing::select(std::size_t anchor, std::size_t caret) {
    setCaret(anchor);
    setCaret(caret, true);
}

int TextEditing::press(double time, Point at) {
    bool again = clicks_ > 0 && time - lastPress_ <= kMultiClickInterval && time >= lastPress_ &&
                 at.distance(lastPressAt_) <= kMultiClickSlop;
    clicks_ = again ? clicks_ % 3 + 1 : 1;
    lastPress_ = time;
    lastPressAt_ = at;
    pressing_ = true;
    return clicks_;
}

void TextEditing::setPreedit(std::string_view text) {
    std::string clean = sanitizeUTF8(text);
    std::erase_if(clean, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    preedit_ = std::move(clean);
}

bool TextEditing::deleteSelection() {
    if (!hasSelection()) return false;
    auto [a, b] = selection();
    text_.erase(a, b - a);
    caret_ = anchor_ = a;
    return true;
}

bool TextEditing::insert(std::string_view typed, std::optional<std::size_t> maxLength,
                         const std::function<bool(char32_t)>& allows) {
    std::string clean = sanitizeUTF8(typed);
    std::string kept;
    // The lines of a pasted text join with one space (none before the first or after the last,
    // none beside a space already there); a tab is a space.
    bool lineBreak = false;
    auto isSpace = [](char32_t c) { return c == ' ' || c == '\t'; };
    for (std::size_t i = 0; i < clean.size();) {
        std::size_t n = 1;
        char32_t c = codePointAt(clean, i, &n);
        std::string_view bytes(clean.data() + i, n);
        i += n;
        if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            if (multiline) {
                // CR LF is one break.
                if (c == '\r' && i < clean.size() && clean[i] == '\n') ++i;
                kept += '\n';
                continue;
            }
            lineBreak = true;
            continue;
        }
        if (c == '\t') {
            c = ' ';
            bytes = " ";
        }
        bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
        if (control || (allows && !allows(c))) continue;
        if (lineBreak && !kept.empty() && !isSpace(c) && kept.back() != ' ' && (!allows || allows(' '))) kept += ' ';
        lineBreak = false;
        kept.append(bytes);
    }
    auto [a, b] = selection();
    if (maxLength) {
        std::size_t room = countCodePoints(text_) - countCodePoints(std::string_view(text_).substr(a, b - a));
        room = room >= *maxLength ? 0 : *maxLength - room;
        std::size_t cut = 0, count = 0;
        while (cut < kept.size() && count < room) {
            cut += 1;
            while (cut < kept.size() && isContinuation(kept[cut])) ++cut;
            ++count;
        }
        kept.resize(cut);
    }
    if (kept.empty() && !hasSelection()) return false;
    if (kept.empty() && maxLength && !typed.empty()) return false;  // a full field keeps its selection
    text_.replace(a, b - a, kept);
    caret_ = anchor_ = a + kept.size();
    return true;
}

bool TextEditing::deleteBackward(bool byWord) {
    if (deleteSelection()) return true;
    if (caret_ == 0) return false;
    std::size_t from = byWord ? wordStart(caret_) : previousBoundary(caret_);
    text_.erase(from, caret_ - from);
    caret_ = anchor_ = from;
    return true;
}

bool TextEditing::deleteForward(bool byWord) {
    if (deleteSelection()) return true;
    if (caret_ >= text_.size()) return false;
    std::size_t to = byWord ? wordEnd(caret_) : nextBoundary(caret_);
    text_.erase(caret_, to - caret_);
    return true;
}

// --- The view ----------------------------------------------------------------------------

namespace {

constexpr double kInset = 4;        // above and below the text, and beside it in a plain field
constexpr double kBoxInset = 7;     // beside the text in a box
constexpr double kSearchLead = 24;  // before the text of a search field: the magnifying glass
// Texts up to this many bytes are laid out whole; longer ones in windows of the text around
// what shows, grown from kWindowBytes until they cover the field, with kContextBytes before
// the first character shown so it shapes as it does in the whole text.
constexpr std::size_t kWholeBytes = 2048;
constexpr std::size_t kWindowBytes = 512;
constexpr std::size_t kContextBytes = 32;

// The look of a field's box in a colour scheme.
struct BoxLook {
    Color fill, border, focus, icon;
};
BoxLook boxLook(ColorScheme scheme, TextFieldStyle style) {
    bool dark = scheme == ColorScheme::dark;
    BoxLook l;
    if (style == TextFieldStyle::search) l.fill = dark ? Color::white(1, 0.1) : Color::white(0, 0.05);
    else l.fill = dark ? Color::white(1, 0.07) : Color::white(1);
    l.border = dark ? Color::white(1, 0.2) : Color::white(0, 0.22);
    l.focus = dark ? Color(0.35, 0.6, 1.0) : Color(0.2, 0.48, 0.96);
    l.icon = dark ? Color::white(1, 0.55) : Color::white(0, 0.5);
    return l;
}

// One bullet (3 bytes) a character: what a password field lays out and edits the caret in.
std::string bullets(std::size_t count) {
    std::string s;
    s.reserve(3 * count);
    for (std::size_t k = 0; k < count; ++k) s += "\u2022";
    return s;
}
constexpr std::size_t kBulletBytes = 3;

class TextFieldNode final : public ViewNode {
public:
    TextFieldNode(std::string text, std::function<void(const std::string&)> onChange, TextFieldOptions options)
        : text_(sanitizeUTF8(text)), onChange_(std::move(onChange)), options_(std::move(options)) {}
    // A password field over its buffer.
    TextFieldNode(std::shared_ptr<SecureText> secret, std::function<void()> onChange, TextFieldOptions options)
        : secret_(std::move(secret)), onSecretChange_(std::move(onChange)), options_(std::move(options)) {
        options_.secure = true;
        options_.maxLength = std::min(options_.maxLength, SecureText::capacity / 4);
    }

    Size sizeThatFits(const ProposedSize& p, const LayoutContext& ctx) const override {
        TextOptions o = ctx.environment().textOptions();
        o.lineLimit = 1;
        // The box's hairline sits inside the same insets: 24 points at the system size.
        double h = std::ceil(measureText("Ag", o.font).height) + 2 * kInset;
        double w = p.width.value_or(120);
        if (!std::isfinite(w)) w = 120;
        return {std::max(0.0, w), h};
    }

    Element place(const Rect& r, const LayoutContext& ctx) const override;

private:
    std::string text_;
    std::function<void(const std::string&)> onChange_;
    std::shared_ptr<SecureText> secret_;
    std::function<void()> onSecretChange_;
    TextFieldOptions options_;
};

// The keys of a password field: the caret and selection move over the bullets, and every edit
// is made in the buffer at the same character.
bool secretKeyPress(TextEditing& editing, SecureText& secret, const TextFieldOptions& options, const KeyPress& k,
                    const KeyContext& kc) {
    // An input method's composition would show the password as it is typed: none is taken.
    if (k.preedit) return true;
    auto at = [](std::size_t byte) { return byte / kBulletBytes; };
    auto removeWith = [&](bool changed, std::size_t before) {
        if (!changed) return;
        secret.erase(at(editing.caret()), at(before - editing.text().size()));
    };
    auto type = [&](std::string_view typed) {
        const auto [a, b] = editing.selection();
        const std::size_t from = at(a), to = at(b);
        // Inserted after the selection, then the selection goes: nothing typable keeps it.
        const std::size_t n = secret.insert(to, typed, options.maxLength + (to - from));
        if (n == 0) return;
        secret.erase(from, to - from);
        editing.setText(bullets(secret.characterCount()));
        editing.setCaret((from + n) * kBulletBytes);
    };
    const std::size_t size = editing.text().size();
    const bool shift = k.isShift(), cmd = k.isCommand();
    switch (k.keyCode) {
        case KeyCode::leftArrow: editing.moveLeft(shift, cmd); break;
        case KeyCode::rightArrow: editing.moveRight(shift, cmd); break;
        case KeyCode::home:
        case KeyCode::upArrow: editing.moveToStart(shift); break;
        case KeyCode::end:
        case KeyCode::downArrow: editing.moveToEnd(shift); break;
        case KeyCode::deleteKey: removeWith(editing.deleteBackward(cmd), size); break;
        case KeyCode::forwardDelete: removeWith(editing.deleteForward(cmd), size); break;
        case KeyCode::returnKey:
        case KeyCode::keypadEnter:
            if (!options.onSubmit) return false;
            options.onSubmit();
            break;
        case KeyCode::escape:
            if (!options.onCancel) return false;
            options.onCancel();
            break;
        case KeyCode::tab: return false;
        default:
            if (cmd && !(k.modifiers & ModifierFlags::option)) {
                switch (k.keyCode) {
                    case KeyCode::a: editing.selectAll(); break;
                    case KeyCode::v: type(kc.clipboard()); break;
                    // Copy, cut and undo are taken and do nothing: none reaches the window either.
                    case KeyCode::c:
                    case KeyCode::x:
                    case KeyCode::z: break;
                    default: return false;
                }
                break;
            }
            if (k.characters.empty()) return false;
            type(k.characters);
    }
    return true;
}

// Byte offset of the character under `x` (layout coordinates) in a one-line layout;
// `trailingCounts` false gives the character's own start even past its middle.
std::size_t indexAtX(const TextLayout& layout, double x, bool trailingCounts = true) {
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(layout.native(), int(std::lround(x * PANGO_SCALE)), 0, &index, &trailing);
    std::size_t i = std::size_t(std::max(0, index));
    const std::string& t = layout.text();
    for (int k = 0; trailingCounts && k < trailing && i < t.size(); ++k) {
        ++i;
        while (i < t.size() && isContinuation(t[i])) ++i;
    }
    return std::min(i, t.size());
}

double xAtIndex(const TextLayout& layout, std::size_t index) {
    PangoRectangle pos;
    pango_layout_index_to_pos(layout.native(), int(std::min(index, layout.text().size())), &pos);
    return double(pos.x) / PANGO_SCALE;
}

// A stretch [start, end) of the shown text, laid out on one line.
struct TextRun {
    std::size_t start = 0, end = 0;
    std::shared_ptr<const TextLayout> layout;
    double width() const { return layout->size().width; }
    // x of a byte offset of the whole text; offsets outside the stretch sit just beyond its ends.
    double x(std::size_t i) const {
        if (i < start) return -2;
        if (i > end) return width() + 2;
        return xAtIndex(*layout, i - start);
    }
    std::size_t indexAt(double xInRun, bool trailingCounts = true) const {
        return start + indexAtX(*layout, xInRun, trailingCounts);
    }
};

// Which stretch of `shown` to lay out so the caret shows in `visible` points, moving the
// field's scroll (`leftIndex`, `leftOffset`) as little as keeps it in view. Returns the run
// and the run's x at the field's left edge.
std::pair<TextRun, double> visibleRun(const std::string& shown, std::size_t caret, double visible, TextEditing& edit,
                                      TextLayoutCache& cache, const TextOptions& o) {
    const bool whole = shown.size() <= kWholeBytes;
    auto boundaryBefore = [&](std::size_t i) {
        i = std::min(i, shown.size());
        while (i > 0 && i < shown.size() && isContinuation(shown[i])) --i;
        return i;
    };
    auto lay = [&](std::size_t from, std::size_t to) {
        TextRun run;
        run.start = whole ? 0 : boundaryBefore(from);
        run.end = whole ? shown.size() : boundaryBefore(to);
        run.layout = cache.layout(shown.substr(run.start, run.end - run.start), o, {kInfinity, kInfinity});
        return run;
    };
    auto back = [&](std::size_t i, std::size_t n) { return i > n ? i - n : 0; };
    // Put the caret (or the text's end) at the right edge, with the text before it.
    auto rightAnchored = [&](std::size_t at, double slack) {
        TextRun run;
        for (std::size_t n = kWindowBytes;; n *= 2) {
            run = lay(back(at, n), at + kContextBytes);
            if (whole || run.start == 0 || run.x(at) - run.x(run.start) >= visible + 1) break;
        }
        double shift = std::max(run.x(run.start), run.x(at) - visible + slack);
        edit.leftIndex = std::max(run.start, run.indexAt(shift, false));
        edit.leftOffset = std::max(0.0, shift - run.x(edit.leftIndex));
        return std::pair{run, run.x(edit.leftIndex) + edit.leftOffset};
    };

    edit.leftIndex = boundaryBefore(edit.leftIndex);
    if (caret < edit.leftIndex || (caret == edit.leftIndex && edit.leftOffset > 0)) {
        edit.leftIndex = boundaryBefore(caret);
        edit.leftOffset = 0;
    }
    TextRun run;
    double base = 0;
    for (std::size_t n = kWindowBytes;; n *= 2) {
        run = lay(back(edit.leftIndex, kContextBytes), edit.leftIndex + n);
        base = run.x(edit.leftIndex);
        if (whole || run.end >= shown.size() || run.width() >= base + edit.leftOffset + visible + 1) break;
    }
    double left = base + edit.leftOffset;
    if (caret > run.end || run.x(caret) - left > visible) return rightAnchored(caret, 0);
    // Text shorter than the field after a deletion: scrolled back so its end meets the right edge.
    if (run.end >= shown.size() && run.width() - left < visible - 1 && left > run.x(run.start))
        return rightAnchored(shown.size(), 1);
    return {run, left};
}

Element TextFieldNode::place(const Rect& r, const LayoutContext& ctx) const {
    const auto& env = ctx.environment();
    Element e;
    e.kind = "TextField";
    e.frame = r;
    e.key = ctx.path();
    e.hitArea = HitArea::frame;
    e.isEnabled = env.isEnabled;
    e.accessibility.value = options_.secure ? std::string() : text_;
    std::string shownBullets;
    const std::string& current = secret_ ? (shownBullets = bullets(secret_->characterCount())) : text_;
    e.accessibility.label = options_.placeholder;
    if (!options_.identifier.empty()) e.accessibility.identifier = options_.identifier;

    auto& slot = ctx.pass().state->custom[e.key];
    if (!slot) slot = std::make_shared<TextEditing>();
    auto editing = std::static_pointer_cast<TextEditing>(slot);
    editing->setText(current);
    bool focused = ctx.pass().state->focused == e.key;

    const TextFieldStyle style = options_.style;
    const bool boxed = style != TextFieldStyle::plain;
    const double lead = style == TextFieldStyle::search ? kSearchLead : boxed ? kBoxInset : kInset;
    const double trail = boxed ? kBoxInset : kInset;
    const Rect textArea{r.minX() + lead, r.minY(), std::max(0.0, r.width() - lead - trail), r.height()};

    TextOptions o = env.textOptions();
    o.lineLimit = 1;
    // An input method's composition sits at the caret, and the caret after it.
    const std::string& preedit = editing->preedit();
    const std::size_t pre0 = editing->caret(), pre1 = pre0 + preedit.size();
    std::string shown = editing->text();
    if (!preedit.empty()) shown.insert(pre0, preedit);
    // A secure field lays out a bullet (3 bytes) for each character; offsets are carried over.
    const bool secure = options_.secure;
    auto starts = std::make_shared<std::vector<std::size_t>>();  // each character's first byte, then the end
    if (secure) {
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (!isContinuation(shown[i])) starts->push_back(i);
        starts->push_back(shown.size());
        std::string bullets;
        for (std::size_t k = 1; k < starts->size(); ++k) bullets += "\u2022";
        std::fill(shown.begin(), shown.end(), '\0');
        shown = std::move(bullets);
    }
    auto toDrawn = [secure, starts](std::size_t i) -> std::size_t {
        if (!secure) return i;
        return 3 * std::size_t(std::lower_bound(starts->begin(), starts->end(), i) - starts->begin());
    };
    auto fromDrawn = [secure, starts](std::size_t i) -> std::size_t {
        if (!secure) return i;
        return (*starts)[std::min(i / 3, starts->size() - 1)];
    };
    // Keep the caret inside the visible width; only the stretch around it is laid out.
    double visible = std::max(1.0, textArea.width());
    // Named, not a structured binding: lambdas below capture the run (clang 14 cannot capture bindings).
    auto shownRun = visibleRun(shown, toDrawn(pre1), visible, *editing, *ctx.pass().text, o);
    TextRun& run = shownRun.first;
    double scroll = shownRun.second;
    auto layout = run.layout;

    Paint ink = env.foregroundPaint(r);
    Color inkColor = env.foreground();
    std::string placeholder = options_.placeholder;
    auto placeholderLayout =
        placeholder.empty() ? nullptr : ctx.pass().text->layout(placeholder, o, {kInfinity, kInfinity});
    // Plain variables: older compilers cannot capture structured bindings in the lambda below.
    const std::size_t selA = editing->selection().first, selB = editing->selection().second;
    const std::size_t selShownA = selA <= pre0 ? selA : selA + preedit.size();
    const std::size_t selShownB = selB <= pre0 ? selB : selB + preedit.size();
    double selX0 = run.x(toDrawn(selShownA)), selX1 = run.x(toDrawn(selShownB));
    double preX0 = run.x(toDrawn(pre0));
    double caretX = run.x(toDrawn(pre1));
    const bool composing = !preedit.empty();
    const bool empty = shown.empty();
    double shift = scroll;
    double lineH = layout->size().height;
    const BoxLook box = boxLook(env.colorScheme, style);
    const bool enabled = env.isEnabled;
    const bool ring = options_.showsFocusRing;
    e.draw = [=](platform::Canvas& c) {
        if (boxed) {
            // The box: a fill and a hairline border on whole pixels, and a ring in the accent
            // colour while the field has the keyboard.
            const double radius = style == TextFieldStyle::search ? std::min(7.0, r.height() / 2) : 5.0;
            c.fill(Path::roundedRect(r, radius, RoundedCornerStyle::continuous), box.fill);
            if (focused && enabled && ring) {
                StrokeStyle wide;
                wide.lineWidth = 2;
                c.stroke(Path::roundedRect(r.insetBy(1, 1), radius - 1, RoundedCornerStyle::continuous), box.focus, wide);
            } else {
                c.stroke(Path::roundedRect(r.insetBy(0.5, 0.5), radius - 0.5, RoundedCornerStyle::continuous), box.border);
            }
            if (style == TextFieldStyle::search) {
                const double side = 12;
                drawSymbol(c, "magnifyingglass", Rect{r.minX() + 7, r.midY() - side / 2, side, side}, box.icon);
            }
        }
        c.save();
        c.clipToRect(textArea);
        Point origin{textArea.minX() - shift, r.minY() + (r.height() - lineH) / 2};
        if (focused && selB > selA && !composing)
            c.fillRect(Rect{origin.x + selX0, origin.y, selX1 - selX0, lineH}, Color(0.25, 0.5, 1.0, 0.35));
        if (composing) c.fillRect(Rect{origin.x + preX0, origin.y + lineH - 1, caretX - preX0, 1}, inkColor);
        if (empty && placeholderLayout)
            c.drawText(*placeholderLayout, {textArea.minX(), origin.y}, Color(inkColor.r, inkColor.g, inkColor.b, inkColor.a * 0.45));
        else
            c.drawText(*layout, {origin.x + run.x(run.start), origin.y}, ink);
        if (focused && (selA == selB || composing)) c.fillRect(Rect{origin.x + caretX - 0.5, origin.y, 1, lineH}, inkColor);
        c.restore();
    };

    auto& in = e.ensureHandlers().input;
    in.focusable = e.isEnabled;
    in.cursor = Cursor::iBeam;
    auto onChange = onChange_;
    auto options = options_;
    if (secret_) {
        in.keyPress = [editing, secret = secret_, options, onChange = onSecretChange_](const KeyPress& k, const KeyContext& kc) {
            const auto before = secret->generation();
            const bool took = secretKeyPress(*editing, *secret, options, k, kc);
            if (secret->generation() != before && onChange) onChange();
            return took;
        };
    }
    auto commit = [editing, onChange, secure](const std::string& before, const KeyContext& kc) {
        if (editing->text() != before && onChange) onChange(editing->text());
        if (editing->hasSelection() && !secure) kc.setSelection(editing->selectedText());
    };
    if (!secret_) in.keyPress = [editing, options, commit](const KeyPress& k, const KeyContext& kc) -> bool {
        if (k.preedit) {
            // A password's composition would show what is typed.
            if (!options.secure) editing->setPreedit(*k.preedit);
            return true;
        }
        if (!k.characters.empty()) editing->setPreedit("");  // the composition was typed
        std::string before = editing->text();
        bool shift = k.isShift(), cmd = k.isCommand();
        switch (k.keyCode) {
            case KeyCode::leftArrow: editing->moveLeft(shift, cmd); break;
            case KeyCode::rightArrow: editing->moveRight(shift, cmd); break;
            case KeyCode::home:
            case KeyCode::upArrow: editing->moveToStart(shift); break;
            case KeyCode::end:
            case KeyCode::downArrow: editing->moveToEnd(shift); break;
            case KeyCode::deleteKey: editing->deleteBackward(cmd); break;
            case KeyCode::forwardDelete: editing->deleteForward(cmd); break;
            case KeyCode::returnKey:
            case KeyCode::keypadEnter:
                if (!options.onSubmit) return false;
                options.onSubmit();
                return true;
            case KeyCode::escape:
                if (!options.onCancel) return false;
                options.onCancel();
                return true;
            case KeyCode::tab: return false;
            default:
                if (cmd && !(k.modifiers & ModifierFlags::option)) {
                    switch (k.keyCode) {
                        case KeyCode::a: editing->selectAll(); break;
                        case KeyCode::c:
                            if (editing->hasSelection() && !options.secure) kc.setClipboard(editing->selectedText());
                            break;
                        case KeyCode::x:
                            if (editing->hasSelection() && !options.secure) {
                                kc.setClipboard(editing->selectedText());
                                editing->deleteSelection();
                            }
                            break;
                        case KeyCode::v: editing->insert(kc.clipboard(), options.maxLength, options.allows); break;
                        default: return false;
                    }
                    break;
                }
                if (k.characters.empty()) return false;
                editing->insert(k.characters, options.maxLength, options.allows);
        }
        commit(before, kc);
        return true;
    };
    // A press places the caret, a drag selects; a second press selects words, a third the line.
    auto indexAt = [run, shift, lead, pre0, pre1, fromDrawn](Point local) {
        std::size_t i = fromDrawn(run.indexAt(local.x - lead + shift));
        return i <= pre0 ? i : i < pre1 ? pre0 : i - (pre1 - pre0);  // in the text without the composition
    };
    DragGesture select;
    select.minimumDistance = 0;
    select.onChanged = [editing, indexAt](const DragValue& v) {
        if (!editing->isPressing()) editing->press(v.time, v.startLocation);
        std::size_t from = indexAt(v.startLocation), to = indexAt(v.location);
        if (editing->clicks() == 1) {
            editing->select(from, to);
        } else if (editing->clicks() == 2) {
            auto [ws, we] = editing->wordRange(from);
            if (to < ws) editing->select(we, editing->wordRange(to).first);
            else if (to > we) editing->select(ws, editing->wordRange(to).second);
            else editing->select(ws, we);
        } else {
            editing->selectAll();
        }
    };
    select.onEnded = [editing](const DragValue&) { editing->release(); };
    e.handlers->drag = select;
    return e;
}

}  // namespace

View TextField(std::string text, std::function<void(const std::string&)> onChange, TextFieldOptions options) {
    return View(std::make_shared<TextFieldNode>(std::move(text), std::move(onChange), std::move(options)));
}

View SecureField(std::shared_ptr<SecureText> text, std::function<void()> onChange, TextFieldOptions options) {
    if (!text) text = std::make_shared<SecureText>();
    return View(std::make_shared<TextFieldNode>(std::move(text), std::move(onChange), std::move(options)));
}

}  // namespace platform::ui
