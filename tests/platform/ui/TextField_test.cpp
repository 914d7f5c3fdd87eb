// Text fields: what a paste leaves in them, the length they take, long texts, and their look.

#include <gtest/gtest.h>

#include "platform/runtime/VirtualTime.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewHost.h"
#include "support/HostPicture.h"
#include "support/SecureTextProbe.h"

namespace textfield_test {

using namespace platform;
using namespace platform::ui;

namespace {

KeyPress key(std::uint16_t code, std::uint32_t mods = 0, std::string chars = {}) { return {code, mods, std::move(chars)}; }

// A field on a white window, with a local clipboard the test fills.
struct Field {
    std::string text;
    TextFieldOptions options;
    std::unique_ptr<ViewHost> host;

    explicit Field(std::string initial = {}, TextFieldOptions o = {}, Size size = {200, 30}, double scale = 1)
        : text(std::move(initial)), options(std::move(o)) {
        options.identifier = "field";
        host = std::make_unique<ViewHost>(
            [this] {
                return TextField(text, [this](const std::string& t) { text = t; }, options)
                    .padding(10)
                    .background(Color::white());
            },
            Size{size.width + 20, size.height + 20}, scale);
    }
    void paste(const std::string& clip) {
        host->focus("field");
        host->keyDown(key(KeyCode::end));
        // A host shown nowhere keeps its own clipboard: cut a selection of the text to fill it.
        std::string saved = text;
        text = clip;
        host->setNeedsLayout();
        host->layout();
        host->keyDown(key(KeyCode::a, ModifierFlags::control));
        host->keyDown(key(KeyCode::x, ModifierFlags::control));
        text = saved;
        host->setNeedsLayout();
        host->layout();
        host->keyDown(key(KeyCode::end));
        host->keyDown(key(KeyCode::v, ModifierFlags::control));
    }
    void typeKey(const std::string& c) { host->keyDown(key(0xffff, 0, c)); }
};

bool differs(Color a, Color b, double by) {
    return std::abs(a.r - b.r) > by || std::abs(a.g - b.g) > by || std::abs(a.b - b.b) > by;
}

}  // namespace

// The lines of a pasted text join with one space; tabs are spaces; nothing else changes.
TEST(TextFieldPaste, LinesJoinWithASpace) {
    struct Case {
        const char* pasted;
        const char* expected;
    };
    const Case cases[] = {
        {"line one\nline two", "line one line two"},
        {"line one\r\nline two", "line one line two"},
        {"one\rtwo", "one two"},
        {"one\n\n\ntwo", "one two"},
        {"\nleading and trailing\n", "leading and trailing"},
        {"ends with a space \nnext", "ends with a space next"},
        {"next line starts\n  indented", "next line starts  indented"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xC2\x85" "d", "a b c d"},
        {"tab\tseparated", "tab separated"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        TextEditing e;
        EXPECT_TRUE(e.insert(c.pasted));
        EXPECT_EQ(e.text(), c.expected);
    }
    // Pasted into the middle of a text: the join is inside the paste only.
    TextEditing mid;
    mid.setText("[]");
    mid.setCaret(1);
    mid.insert("x\ny");
    EXPECT_EQ(mid.text(), "[x y]");
    // A filter that refuses spaces refuses the joining space too.
    TextEditing digits;
    digits.insert("12\n34", std::nullopt, [](char32_t c) { return c >= '0' && c <= '9'; });
    EXPECT_EQ(digits.text(), "1234");
    // Through the field and its clipboard.
    Field f;
    f.paste("first line\nsecond line");
    EXPECT_EQ(f.text, "first line second line");
}

// A field without a length of its own takes 32,768 characters (not bytes) at most.
TEST(TextFieldPaste, AFieldTakesItsDefaultLengthAtMost) {
    struct Case {
        const char* what;
        std::string unit;
        std::size_t units;
    };
    const Case cases[] = {
        {"ASCII", "a", 40000},
        {"two-byte characters", "\xC3\xA9", 40000},
        {"four-byte characters", "\xF0\x9F\x8E\xB5", 33000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string big;
        for (std::size_t i = 0; i < c.units; ++i) big += c.unit;
        Field f;
        f.paste(big);
        EXPECT_EQ(f.text.size(), kDefaultTextFieldLength * c.unit.size());
        // Full: typing adds nothing.
        f.typeKey("z");
        EXPECT_EQ(f.text.size(), kDefaultTextFieldLength * c.unit.size());
    }
    // A field's own length still holds.
    Field small("", TextFieldOptions{.maxLength = 5});
    small.paste("abcdefgh");
    EXPECT_EQ(small.text, "abcde");
}

// A long text is laid out only around what shows, and still edits, scrolls and takes clicks at
// the characters under the pointer.
TEST(TextFieldLongText, OnlyTheShownStretchIsLaidOutAndEditingStillWorks) {
    std::string body;
    for (int i = 0; body.size() < 100000; ++i) body += "word" + std::to_string(i) + " ";
    body += "MMMM";
    // Longer than a field takes by default: the owner's text is shown and edited as it is.
    Field f(body, TextFieldOptions{.maxLength = 200000, .style = TextFieldStyle::plain});
    ViewHost& host = *f.host;
    host.focus("field");
    host.keyDown(key(KeyCode::end));
    host.layout();
    EXPECT_LE(host.textCache().longestText(), 4096u);

    // Typing at the end: the caret is at the field's right edge, the text's end just before it.
    f.typeKey("!");
    EXPECT_TRUE(f.text == body + "!");
    host.layout();
    EXPECT_LE(host.textCache().longestText(), 4096u);

    // A click between the last Ms lands there (the field's text runs 4 points inside it).
    Environment env;
    const Rect field = host.find("field")->frame;
    const double right = field.maxX() - 4;
    const double x = right - measureText("MM!", env.font).width + 2;
    host.click({x, field.midY()});
    f.typeKey("|");
    ASSERT_GE(f.text.size(), 6u);
    EXPECT_EQ(f.text.size(), body.size() + 2);
    auto pipe = f.text.find('|');
    EXPECT_EQ(pipe, body.size() - 2) << f.text.size() << " " << (pipe == std::string::npos ? std::string("none") : f.text.substr(pipe - std::min<std::size_t>(pipe, 20), 40));
    EXPECT_EQ(f.text.substr(f.text.size() - 6), "MM|MM!");

    // Home: back to the start, still without laying the whole text out.
    host.keyDown(key(KeyCode::home));
    f.typeKey(">");
    EXPECT_EQ(f.text.substr(0, 6), ">word0");
    host.click({field.minX() + 4 + measureText(">wo", env.font).width - 1, field.midY()});
    f.typeKey("_");
    EXPECT_EQ(f.text.substr(0, 7), ">wo_rd0");
    host.layout();
    EXPECT_LE(host.textCache().longestText(), 4096u);

    // Selecting by words back from the end and cutting takes the whole words, from the whole text.
    host.keyDown(key(KeyCode::end));
    host.keyDown(key(KeyCode::leftArrow, ModifierFlags::shift | ModifierFlags::control));
    host.keyDown(key(KeyCode::leftArrow, ModifierFlags::shift | ModifierFlags::control));
    const std::size_t before = f.text.size();
    host.keyDown(key(KeyCode::x, ModifierFlags::control));
    EXPECT_EQ(f.text.size(), before - std::string("MM|MM!").size());
    EXPECT_EQ(f.text.back(), ' ');
}

// A field is a box: a fill and a hairline border even while empty, a ring in the accent colour
// while it has the keyboard, a magnifying glass in a search field; a plain field is its text.
TEST(TextFieldLooks, BoxBorderFocusRingAndSearchGlassAtBothScales) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto host = [&](TextFieldStyle style, ColorScheme scheme, Color backdrop) {
            return std::make_unique<ViewHost>(
                [style, scheme, backdrop] {
                    return TextField("", {}, {.placeholder = "Name", .identifier = "field", .style = style})
                        .padding(10)
                        .background(backdrop)
                        .colorScheme(scheme);
                },
                Size{220, 50}, scale);
        };
        const Color white = Color::white(), black = Color::black();
        auto boxed = host(TextFieldStyle::roundedBorder, ColorScheme::light, white);
        const Rect f = boxed->find("field")->frame;
        EXPECT_GE(f.height(), 20);
        struct Probe {
            const char* what;
            Point at;
            bool edge;  // differs from the white window
        };
        const Probe probes[] = {
            {"top border", {f.midX(), f.minY() + 0.5}, true},
            {"bottom border", {f.midX(), f.maxY() - 0.5}, true},
            {"left border", {f.minX() + 0.5, f.midY()}, true},
            {"right border", {f.maxX() - 0.5, f.midY()}, true},
            {"inside, past the placeholder", {f.maxX() - 20, f.midY()}, false},
            {"outside", {f.midX(), f.minY() - 4}, false},
        };
        for (const auto& p : probes) {
            SCOPED_TRACE(p.what);
            EXPECT_EQ(differs(boxed->colorAt(p.at), white, 0.1), p.edge) << boxed->colorAt(p.at).r;
        }
        // Focused: the ring is in the accent colour (blue well above red).
        boxed->focus("field");
        Color ring = boxed->colorAt({f.midX(), f.minY() + 0.5});
        EXPECT_GT(ring.b - ring.r, 0.3);
        boxed->writePNG(std::string(VANTOR_BINARY_DIR) + "/textfield-focused@" + std::to_string(int(scale)) + "x.png");

        // A plain field draws no box.
        auto plain = host(TextFieldStyle::plain, ColorScheme::light, white);
        EXPECT_FALSE(differs(plain->colorAt({f.midX(), f.minY() + 0.5}), white, 0.02));
        EXPECT_FALSE(differs(plain->colorAt({f.minX() + 0.5, f.midY()}), white, 0.02));

        // Search: a glass before the placeholder, ink where the lens is.
        auto search = host(TextFieldStyle::search, ColorScheme::light, white);
        int inked = 0;
        const testsupport::HostPicture picture(*search);
        for (double y = f.minY() + 4; y < f.maxY() - 4; y += 0.5)
            for (double x = f.minX() + 6; x < f.minX() + 20; x += 0.5) inked += picture.colorAt({x, y}).r < 0.75;
        EXPECT_GT(inked, 8);
        EXPECT_TRUE(differs(search->colorAt({f.maxX() - 20, f.midY()}), white, 0.02));  // its grey fill
        search->writePNG(std::string(VANTOR_BINARY_DIR) + "/textfield-search@" + std::to_string(int(scale)) + "x.png");

        // Dark: a lighter box and border on a black window.
        auto dark = host(TextFieldStyle::roundedBorder, ColorScheme::dark, black);
        // A field told not to show the ring keeps its border when focused.
        auto ringless = std::make_unique<ViewHost>(
            [] {
                return TextField("", {}, {.identifier = "field", .style = TextFieldStyle::search, .showsFocusRing = false})
                    .padding(10)
                    .background(Color::white());
            },
            Size{220, 50}, scale);
        const Color unfocused = ringless->colorAt({f.midX(), f.minY() + 0.5});
        ringless->focus("field");
        EXPECT_TRUE(ringless->colorAt({f.midX(), f.minY() + 0.5}).isClose(unfocused, 0.02));

        EXPECT_GT(dark->colorAt({f.maxX() - 20, f.midY()}).r, 0.04);
        EXPECT_GT(dark->colorAt({f.midX(), f.minY() + 0.5}).r, dark->colorAt({f.maxX() - 20, f.midY()}).r + 0.05);
        EXPECT_LT(dark->colorAt({f.midX(), f.minY() - 4}).r, 0.01);
        dark->writePNG(std::string(VANTOR_BINARY_DIR) + "/textfield-dark@" + std::to_string(int(scale)) + "x.png");
    }
}

}  // namespace textfield_test

namespace textfield_test {

// A secure field draws one bullet a character, tells assistive tools nothing, and never copies
// or cuts what it holds; typing, a click between bullets and deleting still edit the text.
TEST(TextFieldSecure, BulletsAndNoCopies) {
    Field plain("pässwörd"), secure("pässwörd", TextFieldOptions{.secure = true});
    EXPECT_EQ(plain.host->find("field")->value, "pässwörd");
    EXPECT_EQ(secure.host->find("field")->value, "");
    // Eight bullets are as wide as eight bullets, whatever the letters.
    Field bullets("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    // The leftmost and rightmost columns holding ink.
    auto ink = [](Field& f) {
        auto image = f.host->render();
        const auto box = f.host->find("field")->frame;
        double left = image->width(), right = 0;
        for (int x = int(box.minX()) + 3; x < int(box.maxX()) - 3; ++x)
            for (int y = int(box.minY()) + 3; y < int(box.maxY()) - 3; ++y)
                if (image->pixel(x, y).r < 0.5) {
                    left = std::min<double>(left, x);
                    right = x;
                }
        return std::pair{left, right};
    };
    EXPECT_NEAR(ink(secure).second, ink(bullets).second, 1.0);
    EXPECT_NE(ink(secure), ink(plain));

    // Select all and cut: the text stays, and a paste brings back nothing of it.
    secure.host->focus("field");
    secure.host->keyDown(key(KeyCode::a, ModifierFlags::control));
    secure.host->keyDown(key(KeyCode::x, ModifierFlags::control));
    secure.host->keyDown(key(KeyCode::c, ModifierFlags::control));
    EXPECT_EQ(secure.text, "pässwörd");
    secure.host->keyDown(key(KeyCode::end));
    secure.host->keyDown(key(KeyCode::v, ModifierFlags::control));
    EXPECT_EQ(secure.text, "pässwörd");
    // Typing and deleting edit the hidden text at the caret.
    secure.typeKey("!");
    EXPECT_EQ(secure.text, "pässwörd!");
    secure.host->keyDown(key(KeyCode::deleteKey));
    secure.host->keyDown(key(KeyCode::deleteKey));
    EXPECT_EQ(secure.text, "pässwör");
    // A click just after the second bullet puts the caret after "pä" (a character of two bytes).
    const auto [left, right] = ink(bullets);
    const double bullet = (right - left) / 8;
    secure.host->click({left + 2 * bullet + bullet / 4, secure.host->find("field")->frame.midY()});
    secure.typeKey("X");
    EXPECT_EQ(secure.text, "päXsswör");
}

}  // namespace textfield_test

#include "platform/ui/SecureText.h"

namespace textfield_test {

namespace {

// A password field beside a plain one (whose cut fills the host's own clipboard).
struct PasswordForm {
    std::shared_ptr<SecureText> secret = std::make_shared<SecureText>();
    std::string plain;
    int changes = 0, submits = 0;
    std::size_t maxLength = 16;
    std::unique_ptr<ViewHost> host;

    PasswordForm() {
        host = std::make_unique<ViewHost>(
            [this] {
                return VStack(HorizontalAlignment::leading, 8,
                              {SecureField(secret, [this] { ++changes; },
                                           {.placeholder = "Password",
                                            .onSubmit = [this] { ++submits; },
                                            .maxLength = maxLength,
                                            .identifier = "secret"}),
                               TextField(plain, [this](const std::string& t) { plain = t; }, {.identifier = "plain"})})
                    .padding(10)
                    .background(Color::white());
            },
            Size{220, 90});
    }
    void press(std::uint16_t code, std::uint32_t mods = 0) { host->keyDown(key(code, mods)); }
    void type(const std::string& c) { host->keyDown(key(0xffff, 0, c)); }
    void clip(const std::string& text) {
        plain = text;
        host->setNeedsLayout();
        host->focus("plain");
        press(KeyCode::a, ModifierFlags::control);
        press(KeyCode::x, ModifierFlags::control);
    }
};

}  // namespace

// The password is edited in its one buffer: typing, deleting, replacing a selection, pasting and
// the length cap all land there, while nothing of it reaches the clipboard, assistive tools or
// the caller as text.
TEST(SecureField, EditsItsBufferAndLetsNothingOut) {
    PasswordForm f;
    f.host->focus("secret");
    for (const char* c : {"p", "\xC3\xA4", "s", "\xF0\x9F\x94\x91", "!"}) f.type(c);
    EXPECT_EQ(f.secret->view(), "p\xC3\xA4s\xF0\x9F\x94\x91!");
    EXPECT_EQ(f.changes, 5);
    f.press(KeyCode::deleteKey);
    f.press(KeyCode::leftArrow);
    f.press(KeyCode::forwardDelete);  // the key emoji
    EXPECT_EQ(f.secret->view(), "p\xC3\xA4s");
    f.press(KeyCode::home);
    f.press(KeyCode::rightArrow, ModifierFlags::shift);
    f.type("P");  // replaces the selected first character
    EXPECT_EQ(f.secret->view(), "P\xC3\xA4s");
    // Control characters, line breaks and broken UTF-8 never enter; a typed run is cut at the cap.
    f.press(KeyCode::end);
    f.type("\x01\n\xC3\t\xED\xA0\x80x");
    EXPECT_EQ(f.secret->view(), "P\xC3\xA4sx");

    const auto info = *f.host->find("secret");
    EXPECT_EQ(info.value, "");
    EXPECT_EQ(info.text.find("sx"), std::string::npos);
    EXPECT_EQ(info.label, "Password");

    // Copy and cut are taken and do nothing: a paste into the plain field brings the old clipboard.
    f.clip("clipboard");
    f.host->focus("secret");
    f.press(KeyCode::a, ModifierFlags::control);
    f.press(KeyCode::c, ModifierFlags::control);
    f.press(KeyCode::x, ModifierFlags::control);
    f.press(KeyCode::z, ModifierFlags::control);
    EXPECT_EQ(f.secret->view(), "P\xC3\xA4sx");
    f.host->focus("plain");
    f.press(KeyCode::v, ModifierFlags::control);
    EXPECT_EQ(f.plain, "clipboard");
    // A paste goes into the password, up to the cap.
    f.clip("0123456789abcdef");
    f.host->focus("secret");
    f.press(KeyCode::end);
    f.press(KeyCode::v, ModifierFlags::control);
    EXPECT_EQ(f.secret->view(), "P\xC3\xA4sx0123456789ab");
    EXPECT_EQ(f.secret->characterCount(), 16u);
    f.press(KeyCode::returnKey);
    EXPECT_EQ(f.submits, 1);
    // Ctrl+Backspace takes everything before the caret: bullets have no words to stop at.
    f.press(KeyCode::deleteKey, ModifierFlags::control);
    EXPECT_TRUE(f.secret->empty());
}

// An input method's composition is never taken by a password field: it would show the letters.
TEST(SecureField, TakesNoComposition) {
    auto picture = [](ViewHost& host) {
        auto image = host.render();
        std::vector<double> v;
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const auto c = image->pixel(x, y);
                v.insert(v.end(), {c.r, c.g, c.b, c.a});
            }
        return v;
    };
    PasswordForm f;
    Field old("ab", TextFieldOptions{.secure = true});
    for (ViewHost* host : {f.host.get(), old.host.get()}) {
        host->focus(host == f.host.get() ? "secret" : "field");
        const auto before = picture(*host);
        KeyPress compose;
        compose.preedit = "\xE3\x81\x8B";
        EXPECT_TRUE(host->keyDown(compose));
        EXPECT_EQ(picture(*host), before);
    }
    EXPECT_TRUE(f.secret->empty());
}

// The buffer is zeroed where bytes leave it: on clear, behind an erase, and when it goes.
TEST(SecureText, ZeroesWhatItLetsGo) {
    auto allZero = [](std::span<const std::uint8_t> bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    };
    SecureText t;
    EXPECT_EQ(t.insert(0, "hunter2", 100), 7u);
    t.erase(1, 3);  // "er2" moves down; the three freed bytes at the end are zero
    EXPECT_EQ(t.view(), "her2");
    EXPECT_TRUE(allZero(SecureTextProbe::storage(t).subspan(t.size())));
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(allZero(SecureTextProbe::storage(t)));

    alignas(SecureText) unsigned char raw[sizeof(SecureText)];
    auto* placed = new (raw) SecureText;
    placed->insert(0, "correct horse", 100);
    const auto storage = SecureTextProbe::storage(*placed);
    const std::size_t offset = storage.data() - raw;
    placed->~SecureText();
    EXPECT_TRUE(allZero({raw + offset, SecureText::capacity}));

    // Full: what does not fit is dropped whole, never half a character.
    SecureText full;
    std::string big(SecureText::capacity - 1, 'a');
    EXPECT_EQ(full.insert(0, big, SIZE_MAX), big.size());
    EXPECT_EQ(full.insert(0, "\xC3\xA4", SIZE_MAX), 0u);
    EXPECT_EQ(full.insert(0, "b", SIZE_MAX), 1u);
    full.erase(0, SIZE_MAX);
    EXPECT_TRUE(full.empty());
}

}  // namespace textfield_test
