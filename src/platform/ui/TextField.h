#pragma once
// Text fields: single-line ones, and a multi-line editor.
//
//   TextField(model.note(), [&](const std::string& t) { model.setNote(t); },
//             {.placeholder = "Note", .onSubmit = [&] { model.save(); }, .maxLength = 200})
//
// The caller owns the text (it passes the current value and takes each change); the field keeps
// its caret, selection and horizontal scroll as view-local state. Editing: arrows (Ctrl: by
// word, Shift: extend), Home/End, Backspace/Delete (Ctrl: by word), Ctrl+A/C/X/V with the
// window's clipboard, Return submits, Escape cancels (or goes on to the window when the field
// has no cancel action). A click places the caret, a drag selects; a double click selects a
// word (a drag then extends by words), a triple click the whole line. An input method's
// composition shows underlined at the caret until it is typed. A selection is also offered
// as the X11 PRIMARY selection. Control characters never enter the text: the lines of a pasted
// text are joined with a space, a tab becomes a space; invalid UTF-8 from outside (a paste) is
// repaired. A field takes at most `maxLength` characters (32,768 unless given), and only the
// stretch of text around what shows is laid out, so a long text costs a keystroke no more than
// a short one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ui/View.h"

namespace platform::ui {

class SecureText;

// What a single-line field holds at most unless told otherwise: far more than anyone types,
// and a bound on what a stray paste can cost.
inline constexpr std::size_t kDefaultTextFieldLength = 32768;

// How the field is drawn: a box with a border (a focus ring while it has the keyboard), the
// same with a magnifying glass before the text, or the text alone on what lies below.
enum class TextFieldStyle { roundedBorder, search, plain };

struct TextFieldOptions {
    std::string placeholder{};
    std::function<void()> onSubmit{};
    std::function<void()> onCancel{};
    std::size_t maxLength = kDefaultTextFieldLength;   // in characters (code points)
    std::function<bool(char32_t)> allows{};            // characters the field takes (absent: all printable)
    std::string identifier{};                          // accessibility identifier
    TextFieldStyle style = TextFieldStyle::roundedBorder;
    bool showsFocusRing = true;  // false: a focused box keeps its plain border
    // A password: drawn as one bullet a character, read to assistive tools as nothing, and never
    // copied, cut or offered as the primary selection. The caller's text is an ordinary string:
    // a password that must not linger goes in a SecureField.
    bool secure = false;
};

View TextField(std::string text, std::function<void(const std::string&)> onChange, TextFieldOptions options = {});

// A password field: the look and keys of a secure TextField, editing `text` (SecureText.h) in
// place, so the password lives in that one buffer alone. `onChange` tells that it changed. It
// takes no input method's composition, copies, cuts, drags and undoes nothing, offers no primary
// selection, and reads to assistive tools as an empty value. A paste goes in. At most
// `options.maxLength` characters, and never more than the buffer holds.
View SecureField(std::shared_ptr<SecureText> text, std::function<void()> onChange, TextFieldOptions options = {});

// What the editor holds at most unless told otherwise (characters).
inline constexpr std::size_t kDefaultTextEditorLength = 1 << 20;

struct TextEditorOptions {
    std::size_t maxLength = kDefaultTextEditorLength;
    std::string identifier{};              // accessibility identifier
    std::string label{};                   // accessibility label
    std::function<void(bool)> onFocusChange{};
    std::optional<Color> tint{};           // caret and selection; a blue by default
};

// A multi-line editor: the text alone (no box), wrapped at the view's width, in the environment's
// font and foreground, tinted by the accent colour (caret and selection). Return breaks the line,
// Up and Down move the caret by lines (keeping its column), Home and End go to the ends of its
// line (with Ctrl, of the text); the view scrolls to follow the caret and with the wheel. Other
// editing as in TextField; a pasted text keeps its lines (each line break becomes "\n").
View TextEditor(std::string text, std::function<void(const std::string&)> onChange, TextEditorOptions options = {});

struct SelectableTextOptions {
    std::string identifier{};        // accessibility identifier
    std::string label{};             // accessibility label
    std::optional<Color> tint{};     // the selection; a blue by default
};

// Static text the user can select and copy: sized and wrapped as a Text of the same font, drawn
// in the environment's font and foreground. A drag selects (a double click a word, a triple
// click all), Shift with the arrows extends, Ctrl+A selects all and Ctrl+C copies to the
// window's clipboard. It shows no caret, takes no typing or paste, and leaves the wheel to what
// holds it. The selection shows while it has the keyboard (a click gives it).
View SelectableText(std::string text, SelectableTextOptions options = {});

// The editing rules of a field, on UTF-8 byte offsets that always sit on character boundaries.
class TextEditing {
public:
    const std::string& text() const { return text_; }
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    std::pair<std::size_t, std::size_t> selection() const {
        return caret_ < anchor_ ? std::pair{caret_, anchor_} : std::pair{anchor_, caret_};
    }
    std::string selectedText() const;

    // Replaces the text (from the owner); the caret goes to the end when the text changed.
    void setText(std::string_view text);
    // Puts the caret at a byte offset (moved back to a character boundary).
    void setCaret(std::size_t offset, bool extend = false);
    void moveLeft(bool extend = false, bool byWord = false);
    void moveRight(bool extend = false, bool byWord = false);
    void moveToStart(bool extend = false) { setCaret(0, extend); }
    void moveToEnd(bool extend = false) { setCaret(text_.size(), extend); }
    void selectAll();
    void selectWord(std::size_t offset);

    // The word (or run of other characters) around a byte offset.
    std::pair<std::size_t, std::size_t> wordRange(std::size_t offset) const;
    void select(std::size_t anchor, std::size_t caret);

    // Presses for multiple clicks: a press within kMultiClickInterval seconds and
    // kMultiClickSlop points of the previous one counts on (1 caret, 2 word, 3 line, then 1).
    static constexpr double kMultiClickInterval = 0.4;
    static constexpr double kMultiClickSlop = 4;
    int press(double time, Point at);
    void release() { pressing_ = false; }
    bool isPressing() const { return pressing_; }
    int clicks() const { return clicks_; }

    // An input method's pre-edit text, shown at the caret (control characters removed).
    const std::string& preedit() const { return preedit_; }
    void setPreedit(std::string_view text);

    // Each returns whether the text changed.
    bool insert(std::string_view typed, std::optional<std::size_t> maxLength = std::nullopt,
                const std::function<bool(char32_t)>& allows = {});
    bool deleteBackward(bool byWord = false);
    bool deleteForward(bool byWord = false);
    bool deleteSelection();

    // Horizontal scroll, kept with the caret in view: the character at the field's left edge
    // (a byte offset into the text shown) and how far (points) it is scrolled past.
    std::size_t leftIndex = 0;
    double leftOffset = 0;

    // A multi-line editor's: line breaks are kept (as "\n") instead of joined with a space.
    bool multiline = false;
    // Its vertical scroll (points), the caret it last followed, and the column Up and Down keep.
    double scrollY = 0;
    std::optional<std::size_t> followedCaret;
    std::optional<double> goalX;

private:
    std::size_t previousBoundary(std::size_t i) const;
    std::size_t nextBoundary(std::size_t i) const;
    std::size_t wordStart(std::size_t i) const;
    std::size_t wordEnd(std::size_t i) const;
    std::string text_;
    std::size_t caret_ = 0, anchor_ = 0;
    std::string preedit_;
    bool pressing_ = false;
    int clicks_ = 0;
    double lastPress_ = 0;
    Point lastPressAt_{};
};

}  // namespace platform::ui
