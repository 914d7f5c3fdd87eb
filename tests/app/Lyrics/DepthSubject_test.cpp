/*
 * Checks how DepthSubject turns covers into subject masks, using queues that the test runs by hand
 * and a masker whose output the test sets. A request leaves work on the worker queue, and its
 * answer arrives once the worker and then the main queue have been run. The masker's list of image
 * sizes doubles as a count of computations, which is how the tests tell a remembered answer from a
 * fresh one. Covers are told apart by image object, so a test keeps the same image reference when
 * it asks again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/Lyrics/DepthSubject.h"
#include "support/SubjectCovers.h"

namespace depth_subject_test {

using namespace tolvin;
using platform::vision::MaskBuffer;
using platform::vision::MaskResult;

// Work runs only when the test says so, in order.
class ManualQueue final : public platform::DispatchQueue {
public:
    void async(std::function<void()> work) override { work_.push_back(std::move(work)); }
    // Answering false means that code which runs work inline when already on its queue has to post
    // it here instead.
    bool isCurrent() const override { return false; }
    const std::string& label() const override { return label_; }
    std::size_t pending() const { return work_.size(); }
    // An item is moved out and popped before it is called, because the call may add to the queue.
    // Work added that way runs in the same loop, which ends once the queue is empty.
    void runAll() {
        while (!work_.empty()) {
            auto w = std::move(work_.front());
            work_.pop_front();
            w();
        }
    }

private:
    std::deque<std::function<void()>> work_;
    std::string label_ = "manual";
};

// A square subject covering `coverage` of whatever image it is given, in the format asked for.
class TestMasker final : public platform::vision::ForegroundMasker {
public:
    double coverage = 0.3;
    std::uint32_t format = platform::vision::oneComponentFloat32;
    std::size_t padding = 0;  // extra bytes at the end of each row
    std::vector<std::pair<int, int>> sizes;  // of every image it was asked about

    bool available() const override { return true; }
    MaskResult foregroundMask(const platform::Image& image) override {
        sizes.emplace_back(image.width(), image.height());
        MaskBuffer b;
        b.format = format;
        b.width = image.width();
        b.height = image.height();
        // Rows are laid out as floats whatever the format field says, so a test that sets another
        // format changes only the label. With width 100 and padding 12 a row takes 100 × 4 + 12 =
        // 412 bytes.
        b.bytesPerRow = std::size_t(b.width) * sizeof(float) + padding;
        b.bytes.assign(b.bytesPerRow * std::size_t(b.height), 0);
        // The ones fill whole rows from the top, so the real share is rows / height: 0.3 of 64 is
        // 19.2, rounded to 19, a share of 0.297. Hence the tolerance when coverage is compared.
        const int rows = int(std::lround(coverage * b.height));
        const float one = 1;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < b.width; ++x)
                std::memcpy(&b.bytes[std::size_t(y) * b.bytesPerRow + std::size_t(x) * sizeof(float)], &one, sizeof(float));
        return {MaskResult::Status::mask, std::move(b), {}};
    }
};

// Makes a new image object on each call, which counts as a new cover even when the pixels are
// equal.
platform::ImageRef cover(int w = 64, int h = 64) { return platform::Image::filled(w, h, platform::Color(0.2, 0.3, 0.4, 1)); }

// The subject is declared after the masker and the queues it is given, so it is built last and
// destroyed first, while they still exist.
struct Fixture {
    std::shared_ptr<TestMasker> masker = std::make_shared<TestMasker>();
    ManualQueue worker, main;
    DepthSubject subject{masker, worker, main};
    // Work on one queue may post to the other, so both are drained in turn until neither holds
    // anything.
    void settle() {
        while (worker.pending() || main.pending()) {
            worker.runAll();
            main.runAll();
        }
    }
};

TEST(DepthSubject, TwoScenesShareOneComputation) {
    Fixture fx;
    const auto art = cover();
    std::vector<DepthSubject::Mask> first, second;
    fx.subject.request(art, [&](const DepthSubject::Mask& m) { first.push_back(m); });
    fx.subject.request(art, [&](const DepthSubject::Mask& m) { second.push_back(m); });
    EXPECT_FALSE(fx.subject.cached(art));
    EXPECT_TRUE(first.empty());  // nothing answers before the computation ends
    fx.settle();
    EXPECT_EQ(fx.masker->sizes.size(), 1u);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_TRUE(first[0]);
    EXPECT_EQ(first[0], second[0]);
    EXPECT_NEAR(first[0]->coverage, 0.3, 0.02);
    // Known now: answered at once, without the masker.
    std::vector<DepthSubject::Mask> third;
    fx.subject.request(art, [&](const DepthSubject::Mask& m) { third.push_back(m); });
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0], first[0]);
    EXPECT_EQ(fx.masker->sizes.size(), 1u);
    // The same pixels in another image object are another cover.
    EXPECT_FALSE(fx.subject.cached(cover()));
}

TEST(DepthSubject, UnusableMasksAreKnownWithoutSubject) {
    struct Case {
        const char* name;
        double coverage;
        std::uint32_t format;
        std::size_t padding;
        bool subject;
    };
    const Case cases[] = {
        {"a usable subject", 0.3, platform::vision::oneComponentFloat32, 0, true},
        {"rows with padding read by their length", 0.3, platform::vision::oneComponentFloat32, 12, true},
        {"covering 90%", 0.9, platform::vision::oneComponentFloat32, 0, false},
        {"covering 1%", 0.01, platform::vision::oneComponentFloat32, 0, false},
        {"another buffer format", 0.3, platform::vision::oneComponent8, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fx;
        fx.masker->coverage = c.coverage;
        fx.masker->format = c.format;
        fx.masker->padding = c.padding;
        const auto art = cover(100, 100);
        int calls = 0;
        fx.subject.request(art, [&](const DepthSubject::Mask& m) {
            ++calls;
            EXPECT_EQ(bool(m), c.subject);
        });
        fx.settle();
        EXPECT_EQ(calls, 1);
        // The result has two layers: known says that the cover was analysed, and known->mask is
        // empty when no usable subject was found. Remembering the empty result spares a second run
        // of the masker.
        const auto known = fx.subject.cached(art);
        ASSERT_TRUE(known);
        EXPECT_EQ(bool(known->mask), c.subject);
        // No settle follows, so the count of 2 shows that the answer came inside the call.
        fx.subject.request(art, [&](const DepthSubject::Mask&) { ++calls; });
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(fx.masker->sizes.size(), 1u);
    }
}

TEST(DepthSubject, FifthCoverEvictsTheOldest) {
    Fixture fx;
    std::vector<platform::ImageRef> covers;
    // Four results are kept. Settling after each request makes the covers finish in the order they
    // were asked for, so it is certain which one is oldest.
    for (int i = 0; i < 5; ++i) {
        covers.push_back(cover());
        fx.subject.request(covers.back(), nullptr);
        fx.settle();
    }
    EXPECT_FALSE(fx.subject.cached(covers[0]));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(fx.subject.cached(covers[std::size_t(i)])) << i;
    // Asked again, the evicted cover is computed again.
    fx.subject.request(covers[0], nullptr);
    fx.settle();
    EXPECT_EQ(fx.masker->sizes.size(), 6u);
    EXPECT_TRUE(fx.subject.cached(covers[0]));
    // Computing covers[0] again made five results once more, so the oldest of the others went.
    EXPECT_FALSE(fx.subject.cached(covers[1]));
}

TEST(DepthSubject, AnalysedAtALongestSideOf512) {
    struct Case {
        int w, h, expectW, expectH;
    };
    // Sizes are only reduced, by 512 / longest side, so 300 × 200 stays. For 1024 × 3000 the width
    // is 1024 × 512 / 3000 = 174.8, rounded to 175; for 5000 × 1 the height would be 0.1 and is
    // held at 1.
    for (Case c : {Case{2048, 1024, 512, 256}, Case{300, 200, 300, 200}, Case{1024, 3000, 175, 512}, Case{5000, 1, 512, 1}}) {
        Fixture fx;
        fx.subject.request(cover(c.w, c.h), nullptr);
        fx.settle();
        ASSERT_EQ(fx.masker->sizes.size(), 1u);
        EXPECT_EQ(fx.masker->sizes[0], std::make_pair(c.expectW, c.expectH)) << c.w << "x" << c.h;
    }
    EXPECT_FALSE(DepthSubject::scaled(nullptr, 512));
}

TEST(DepthSubject, ValuesRefuseShortOrForeignBuffers) {
    MaskBuffer b;
    b.width = 2;
    b.height = 2;
    // Two floats of 4 bytes make a row of 8, and two rows make 16 bytes, which is just enough. One
    // byte less is refused.
    b.bytesPerRow = 8;
    b.bytes.assign(16, 0);
    EXPECT_TRUE(DepthSubject::values(b));
    b.bytes.resize(15);
    EXPECT_FALSE(DepthSubject::values(b));
    b.bytes.resize(16);
    b.bytesPerRow = 4;  // shorter than a row of floats
    EXPECT_FALSE(DepthSubject::values(b));
    b.bytesPerRow = 8;
    b.width = 0;
    EXPECT_FALSE(DepthSubject::values(b));
}

// The system masker through the whole path: a 600 × 600 cover analysed at 512, its figure's
// share kept; a text-only cover known without a subject, which draws the fallback.
TEST(DepthSubject, SystemMaskerFindsAFigureAndNoneInText) {
    auto system = platform::vision::systemForegroundMasker();
    EXPECT_TRUE(system->available());
    const auto person = subject_covers::withSubject(600)[3];
    const auto title = subject_covers::withoutSubject(600)[0];

    ManualQueue worker, main;
    DepthSubject subject(system, worker, main);
    std::vector<DepthSubject::Mask> answers;
    for (const auto& art : {person.image, title.image})
        subject.request(art, [&](const DepthSubject::Mask& m) { answers.push_back(m); });
    worker.runAll();
    main.runAll();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0]->width, 512);
    EXPECT_EQ(answers[0]->height, 512);
    // The share of figure pixels does not depend on the image size, so the truth at 600 can be
    // compared with a mask at 512.
    const double truth = double(std::count(person.truth.begin(), person.truth.end(), 1)) / double(person.truth.size());
    EXPECT_NEAR(answers[0]->coverage, truth, 0.02);
    EXPECT_EQ(DepthMask::plan(*answers[0]), DepthMask::Plan::depth);
    EXPECT_FALSE(answers[1]);
    const auto known = subject.cached(title.image);
    ASSERT_TRUE(known);
    EXPECT_FALSE(known->mask);
    EXPECT_EQ(DepthMask::plan(std::nullopt), DepthMask::Plan::fallback);
}

TEST(DepthSubject, LateAnswersAfterTheServiceWentAreDropped) {
    auto masker = std::make_shared<TestMasker>();
    ManualQueue worker, main;
    int calls = 0;
    {
        // The subject is destroyed at the end of this block while its job is still queued. The job
        // then runs without it, so it must neither use the subject nor call back.
        DepthSubject subject(masker, worker, main);
        subject.request(cover(), [&](const DepthSubject::Mask&) { ++calls; });
    }
    worker.runAll();
    main.runAll();
    EXPECT_EQ(calls, 0);
}

}  // namespace depth_subject_test
