/*
 * Draws the sheet that walks through setting up Face Unlock: a face, the login password,
 * permissions, then arming. The current step is an optional, and an empty one means setup is
 * complete; the text functions and the sheet all read it that way. Each build takes the
 * controller's state and picks the step's content, its primary action and whether that action is
 * enabled. Actions run as tasks on the controller, and `advance` then asks it for the next step
 * instead of counting up, so steps already done can be passed over. A task keyed by the step
 * starts the enrolment or polls the permissions.
 */
#include "app/Settings/FaceSetupSheet.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <strings.h>

#include "app/SettingsKit/SettingsKitSupport.h"
#include "platform/camera/Camera.h"
#include "platform/runtime/Task.h"
#include "platform/text/Calendar.h"
#include "platform/ui/SecureText.h"
#include "platform/ui/TextField.h"

namespace tolvin {

namespace {

// Positions count from 1 for the "Step 2 of 4" caption, whose total is written out there: a new
// step needs both changed. The last return covers values outside the enum.
int stepPosition(FaceUnlockSetupStep step) {
    switch (step) {
        case FaceUnlockSetupStep::face: return 1;
        case FaceUnlockSetupStep::password: return 2;
        case FaceUnlockSetupStep::permissions: return 3;
        case FaceUnlockSetupStep::arm: return 4;
    }
    return 1;
}

// Lowers the first byte only, so a summary can continue a sentence. The cast matters because
// `tolower` is undefined for negative values, which a plain char can hold.
std::string lowerFirst(std::string_view s) {
    std::string out(s);
    if (!out.empty()) out[0] = char(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

const InkStyle sheetSecondaryInk{0.56, 0.56};

}  // namespace

std::string FaceSetupSheetText::caption(FaceUnlockSetupStep step) { return "Step " + std::to_string(stepPosition(step)) + " of 4"; }

// An empty step is the finished state, not an error.
std::string FaceSetupSheetText::title(std::optional<FaceUnlockSetupStep> step) {
    if (!step) return "Face Unlock is ready";
    switch (*step) {
        case FaceUnlockSetupStep::face: return "Set up your face";
        case FaceUnlockSetupStep::password: return "Save your login password";
        case FaceUnlockSetupStep::permissions: return "Allow the camera and Accessibility";
        case FaceUnlockSetupStep::arm: return "Arm Face Unlock";
    }
    return "";
}

std::string FaceSetupSheetText::intro(std::optional<FaceUnlockSetupStep> step, LivenessStrictness liveness) {
    // The liveness summary is joined on mid-sentence, hence the lowered first letter and the full
    // stop added after it; the summary should bring no full stop of its own.
    if (!step)
        return "Lock this computer and look at the camera. Your password is typed once it sees your face and " +
               lowerFirst(LivenessStrictnesses::summary(liveness)) + ".";
    switch (*step) {
        case FaceUnlockSetupStep::face:
            return "Look at the camera and follow the prompts. It takes a few seconds; only numbers describing your face are saved.";
        case FaceUnlockSetupStep::password:
            return "Face Unlock types it at the lock screen. It is checked against this computer, then kept encrypted behind your "
                   "password.";
        case FaceUnlockSetupStep::permissions:
            return "The camera to see you, Accessibility to type your password. This computer asks once for each.";
        case FaceUnlockSetupStep::arm:
            return "Confirm with your password. Face Unlock then works until the time you chose runs out unused.";
    }
    return "";
}

std::string FaceSetupSheetText::primaryTitle(std::optional<FaceUnlockSetupStep> step) {
    if (!step) return "Done";
    switch (*step) {
        case FaceUnlockSetupStep::password: return "Save Password";
        case FaceUnlockSetupStep::arm: return "Arm with Password";
        // The face and permissions steps share this title, as their button merely moves on.
        default: return "Next";
    }
}

// The result completes "Armed until ...", so a missing date reads "Armed until you pause it".
std::string FaceSetupSheetText::armedUntil(const std::optional<platform::Date>& until) {
    if (!until) return "you pause it";
    return platform::text::Calendar::current().formatShortTime(*until);
}

// --- The camera preview ------------------------------------------------------------------------

namespace {

// The frame as an image (BGRA in, RGBA out); null for a frame that does not hold its pixels.
platform::ImageRef previewImage(const platform::VideoFrame& f) {
    // The copy below trusts these checks for its bounds: a row must hold four bytes for each pixel
    // and the buffer must hold all rows. The sizes are widened before multiplying so that a large
    // frame does not overflow an int.
    if (f.width <= 0 || f.height <= 0 || f.stride < f.width * 4 || f.pixels.size() < std::size_t(f.stride) * std::size_t(f.height))
        return nullptr;
    std::vector<std::uint8_t> out(std::size_t(f.width) * std::size_t(f.height) * 4);
    for (int y = 0; y < f.height; ++y) {
        // Source rows start `stride` bytes apart, output rows `width * 4`, so any padding at the
        // end of a source row is dropped. For a width of 100 and a stride of 448, 48 bytes are
        // skipped per row.
        const std::uint8_t* s = f.pixels.data() + std::size_t(y) * std::size_t(f.stride);
        std::uint8_t* o = out.data() + std::size_t(y) * std::size_t(f.width) * 4;
        for (int x = 0; x < f.width; ++x, s += 4, o += 4) {
            // Swaps blue and red. The source's fourth byte is ignored and the picture made fully
            // opaque.
            o[0] = s[2];
            o[1] = s[1];
            o[2] = s[0];
            o[3] = 255;
        }
    }
    return platform::Image::make(f.width, f.height, std::move(out), 1);
}

}  // namespace

// Draws the camera's latest frame, filling the view. The canvas holds the camera weakly, so a
// preview still on screen does not keep it alive; with no camera, no frame or an unusable one,
// nothing is drawn and the background shows.
View FaceCameraPreview(std::shared_ptr<FaceCameraSource> camera, bool live) {
    std::weak_ptr<FaceCameraSource> weak = camera;
    View canvas = Canvas([weak](platform::Canvas& c, Size s) {
        auto cam = weak.lock();
        auto frame = cam ? cam->latestFrame() : nullptr;
        auto image = frame ? previewImage(*frame) : nullptr;
        if (!image) return;
        const double w = frame->width, h = frame->height;
        // The larger ratio fills the view and lets the other dimension overflow evenly. A 640 by
        // 480 frame in 380 by 236 gets max(0.594, 0.492), is drawn 380 by 285 and starts at y =
        // -24.5.
        const double scale = std::max(s.width / w, s.height / h);
        const Rect dest{(s.width - w * scale) / 2, (s.height - h * scale) / 2, w * scale, h * scale};
        c.save();
        // The filled picture can reach past the view, so it is clipped, and this is done before
        // the mirroring changes the coordinates.
        c.clipToRect(Rect{0, 0, s.width, s.height});
        // Mirrored, as a mirror shows the one looking into it.
        c.translate(s.width, 0);
        // With the shift before it, this sends x to width - x, so the picture lands in the same
        // area reversed. The flip alone would put it left of the view.
        c.scaleBy(-1, 1);
        c.drawImage(*image, dest);
        c.restore();
    });
    // New pictures arrive only while the camera runs for an enrolment: only then is it redrawn.
    if (live) canvas = canvas.drawnEachFrame(30);
    return canvas.accessibilityIdentifier("face.preview");
}

// --- The sheet ---------------------------------------------------------------------------------

namespace {

// Icon and text are read as one element: the children are ignored and the text is given as the
// label.
View sheetGreenLabel(const std::string& text) {
    return HStack(VerticalAlignment::center, 6,
                  {Symbol("checkmark.circle.fill").foregroundColor(SettingsInk::green), Text(text).foregroundColor(SettingsInk::green)})
        .font(Font::system(13))
        .accessibility({.label = text, .children = AccessibilityChildren::ignore});
}

// The enrolment's progress out of 1, 380 points wide.
View enrolmentBar(double progress) {
    // Finiteness is tested first because `clamp` lets a NaN through, and turning that into an int
    // for the percentage would be undefined.
    const double f = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return Canvas([f](platform::Canvas& c, Size s) {
               const double h = s.height;
               c.fill(platform::Path::roundedRect(Rect{0, 0, s.width, h}, h / 2), Color::gray().opacity(0.25));
               // At zero no fill is drawn, leaving the bare track.
               if (f > 0) c.fill(platform::Path::roundedRect(Rect{0, 0, s.width * f, h}, h / 2), SettingsInk::blue);
           })
        .frame(380, 6)
        .accessibility({.value = std::to_string(int(f * 100 + 0.5)) + "%", .identifier = std::string("face.sheet.progress")});
}

}  // namespace

// `controller` must not be null, as each build dereferences it. The component holds it strongly;
// the actions and tasks take it weakly and give up if it is gone.
View FaceSetupSheet(std::shared_ptr<FaceUnlockController> controller, std::function<void()> close, FaceUnlockSetupStep start) {
    return Component([controller, close, start] {
        auto step = state(std::optional<FaceUnlockSetupStep>(start));
        // The password lives in the field's own buffer; `typed` tells whether it holds any.
        auto password = state(std::make_shared<platform::ui::SecureText>());
        auto typed = state(false);
        // The password step's own error, kept apart from the controller's notice. It is cleared
        // when moving on and whenever the step's task starts.
        auto problem = state(std::optional<std::string>());
        auto& c = *controller;
        std::weak_ptr<FaceUnlockController> weak = controller;
        const auto setup = c.setup();
        const bool busy = c.busy();
        const auto current = step.get();

        // Leaves the current step: ends any enrolment, drops old messages, then takes the next
        // step from a fresh `setup()`, not from the copy this build read. An empty answer turns
        // the sheet to its finished state.
        auto advance = [weak, step, problem] {
            auto self = weak.lock();
            if (!self) return;
            self->cancelEnrollment();
            self->clearNotice();
            problem.set(std::nullopt);
            step.set(self->setup().nextStep());
        };
        auto enroll = [weak] {
            platform::spawn([weak]() -> platform::Task<void> {
                if (auto self = weak.lock()) co_await self->enroll();
            });
        };
        // Moves the typed password out of the field and has the controller save it. The sheet
        // advances only if no problem comes back; otherwise the problem is shown and the password
        // has to be typed again.
        auto save = [weak, password, typed, problem, advance] {
            const auto& buffer = password.get();
            auto secret = UnlockSecret::make(buffer->bytes().data(), buffer->size());
            // The field's buffer is emptied straight after the secret is made, before its result
            // is tested, so the typed text stays in the field on neither path. `typed` is reset
            // with it, which disables the button until there is new input.
            buffer->clear();
            typed.set(false);
            if (!secret) return;
            platform::spawn([weak, problem, secret, advance]() -> platform::Task<void> {
                auto self = weak.lock();
                if (!self) co_return;
                auto answer = co_await self->savePassword(secret);
                problem.set(answer);
                if (!answer) advance();
            });
        };
        auto arm = [weak, advance] {
            platform::spawn([weak, advance]() -> platform::Task<void> {
                auto self = weak.lock();
                if (!self) co_return;
                co_await self->arm();
                // `arm` returns no result here, so the controller's state decides: unless it is
                // armed the sheet stays on this step, where a notice from the controller can show.
                if (self->isArmed()) advance();
            });
        };

        // Header.
        std::vector<View> header;
        if (current)
            header.push_back(Text(FaceSetupSheetText::caption(*current))
                                 .font(Font::system(10, FontWeight::medium))
                                 .foregroundStyle(sheetSecondaryInk)
                                 .accessibilityIdentifier("face.sheet.caption"));
        header.push_back(Text(FaceSetupSheetText::title(current)).font(Font::system(15, FontWeight::semibold)));
        header.push_back(Text(FaceSetupSheetText::intro(current, c.settings().livenessStrictness()))
                             .font(Font::system(12))
                             .foregroundStyle(sheetSecondaryInk)
                             .fixedSize(false, true));

        // Content.
        View content;
        bool primaryEnabled = true;
        // The finished state keeps these defaults, so "Done" closes the sheet; each step below
        // sets its own action.
        std::function<void()> primary = close;
        if (!current) {
            content = sheetGreenLabel("Armed until " + FaceSetupSheetText::armedUntil(c.armedUntil()));
        } else if (*current == FaceUnlockSetupStep::face) {
            std::vector<View> parts{FaceCameraPreview(c.camera(), c.enrollment().has_value())
                                        .frame(380, 236)
                                        .background(Color::black().opacity(0.85))
                                        .clipShape(RoundedRectangle(12, RoundedCornerStyle::continuous))};
            // An enrolment in progress or just ended takes precedence over a face saved earlier.
            // Its three outcomes exclude one another, finished being tested before problem, and
            // the progress bar follows in each case.
            if (const auto& status = c.enrollment()) {
                if (status->finished) {
                    parts.push_back(sheetGreenLabel("Face saved"));
                } else if (status->problem) {
                    parts.push_back(Text(*status->problem).font(Font::system(12)).foregroundStyle(SettingsInk::red));
                    parts.push_back(StyledButton("Try Again", enroll).accessibilityIdentifier("face.sheet.tryAgain"));
                } else {
                    parts.push_back(Text(status->prompt).font(Font::system(13, FontWeight::semibold)));
                    // A missing hint becomes a space, so the line keeps its place and the bar
                    // below does not jump as hints come and go.
                    parts.push_back(Text(status->hint.value_or(" ")).font(Font::system(12)).foregroundStyle(sheetSecondaryInk));
                }
                parts.push_back(enrolmentBar(status->progress));
            } else if (setup.isDone(FaceUnlockSetupStep::face)) {
                parts.push_back(sheetGreenLabel("A face is set up"));
            } else if (!busy) {
                // While the controller is busy with no enrolment to show, neither a label nor a
                // button appears, so a second start is not offered.
                parts.push_back(StyledButton("Start", enroll).accessibilityIdentifier("face.sheet.start"));
            }
            content = VStack(HorizontalAlignment::center, 10, std::move(parts)).frame(Frame{.maxWidth = kInfinity});
            // Moving on depends on the setup's record of a face, not on the enrolment's status, so
            // a face saved earlier is enough.
            primaryEnabled = setup.isDone(FaceUnlockSetupStep::face);
            primary = advance;
        } else if (*current == FaceUnlockSetupStep::password) {
            // The field edits the shared buffer directly, which by itself changes no state;
            // updating `typed` on each edit is what lets the primary button follow.
            content = SecureField(password.get(), [password, typed] { typed.set(!password.get()->empty()); },
                                  TextFieldOptions{.placeholder = "This computer's login password",
                                                   .onSubmit = save,
                                                   .maxLength = 1024,
                                                   .identifier = "face.sheet.password"});
            primaryEnabled = typed.get() && !busy;
            primary = save;
        } else if (*current == FaceUnlockSetupStep::permissions) {
            auto line = [](const std::string& title, const std::string& symbol, bool granted, View button) {
                return HStack(VerticalAlignment::center, 10,
                              {RowTile(symbol, 22), Text(title).font(SettingsFont::rowTitle), Spacer(), granted ? GrantedCheck() : button});
            };
            // Both titles run the same refresh. Once access is granted, the row shows a check in
            // place of the button.
            View cameraButton = StyledButton(c.cameraDenied() ? "Check Again" : "Allow",
                                             [weak] {
                                                 if (auto self = weak.lock()) self->refreshPermissions();
                                             })
                                    .accessibilityIdentifier("face.sheet.camera");
            content = VStack(HorizontalAlignment::center, 10,
                             {line("Camera", "camera", c.cameraAllowed(), cameraButton),
                              // Without the X test extension there is nothing to allow.
                              line("Accessibility", "keyboard", c.accessibilityTrusted(), View())});
            primaryEnabled = setup.isDone(FaceUnlockSetupStep::permissions);
            primary = advance;
        } else {
            content = Text(std::string(setup.detail(FaceUnlockSetupStep::arm))).font(Font::system(12)).foregroundStyle(sheetSecondaryInk);
            // A face is required again here, whichever step the sheet was opened at.
            primaryEnabled = !busy && setup.isDone(FaceUnlockSetupStep::face);
            primary = arm;
        }

        std::vector<View> parts{VStack(HorizontalAlignment::leading, 4, std::move(header)),
                                content.frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})};
        // The password step's error wins over the controller's notice, so one message at most is
        // shown.
        const auto shownProblem = problem.get() ? problem.get() : c.notice();
        if (shownProblem)
            parts.push_back(Text(*shownProblem)
                                .font(Font::system(12))
                                .foregroundStyle(SettingsInk::red)
                                .fixedSize(false, true)
                                .accessibilityIdentifier("face.sheet.problem"));
        std::vector<View> footer;
        // The finished state leaves this out, as its primary button already closes the sheet.
        if (current) footer.push_back(StyledButton("Not Now", close).accessibilityIdentifier("face.sheet.notNow"));
        footer.push_back(Spacer());
        footer.push_back(StyledButton(FaceSetupSheetText::primaryTitle(current), primary)
                             .disabled(!primaryEnabled)
                             .accessibilityIdentifier("face.sheet.primary"));
        parts.push_back(HStack(VerticalAlignment::center, 8, std::move(footer)));

        // The key changes with the step, which ties the task below to the step and not to each
        // rebuild.
        const std::string taskKey = "faceStep:" + std::to_string(current ? rawValue(*current) : 0);
        // Return presses the primary button.
        auto onReturn = [primary, primaryEnabled] {
            // Return does not pass through the button, so its disabled state has to be checked
            // here as well; an empty `close` is also caught.
            if (primaryEnabled && primary) primary();
        };
        return settingsControls(VStack(HorizontalAlignment::leading, 14, std::move(parts)).padding(20).frame(Frame{.width = 420}))
            .onSubmitCommand(onReturn)
            .task(taskKey, [weak, current, problem]() -> platform::TaskHandle {
                problem.set(std::nullopt);
                if (current == FaceUnlockSetupStep::face) {
                    auto self = weak.lock();
                    // Enrolment starts by itself only when none has a status yet and no face is
                    // saved, so opening this step again does not replace an existing face unasked.
                    if (self && !self->enrollment() && !self->setup().isDone(FaceUnlockSetupStep::face))
                        return platform::spawn([weak]() -> platform::Task<void> {
                            if (auto s = weak.lock()) co_await s->enroll();
                        });
                }
                if (current == FaceUnlockSetupStep::permissions)
                    return platform::spawn([weak]() -> platform::Task<void> {
                        // Permissions can change outside the sheet, so they are polled while this
                        // task runs. The loop itself ends only when the controller is gone.
                        while (true) {
                            auto self = weak.lock();
                            if (!self) co_return;
                            self->refreshPermissions();
                            // The strong reference is dropped before sleeping; held across the
                            // wait, it would keep the controller alive and the exit above might
                            // never be reached.
                            self.reset();
                            co_await platform::sleepFor(1);
                        }
                    });
                return {};
            });
    });
}

}  // namespace tolvin
