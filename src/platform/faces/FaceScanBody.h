// The scan itself, included by each build of it after dlib's headers (no include guard: once per
// build, each in its own namespace for dlib). Not a header to include elsewhere.
namespace {

// Our grey frame as an image dlib reads in place.
struct GreyView {
    platform::faces::detail::GreyFrame frame;
};
long num_rows(const GreyView& v) { return v.frame.rows; }
long num_columns(const GreyView& v) { return v.frame.columns; }
long width_step(const GreyView& v) { return v.frame.stride; }
const void* image_data(const GreyView& v) { return v.frame.pixels; }

}  // namespace

namespace dlib {
template <>
struct image_traits<GreyView> {
    typedef unsigned char pixel_type;
};
}  // namespace dlib

namespace {

class DlibScan final : public platform::faces::detail::FaceScan {
public:
    explicit DlibScan(dlib::frontal_face_detector detector) : detector_(std::move(detector)) {}

    bool run(const platform::faces::detail::GreyFrame& frame, int detectionWidth, double minimumScore,
             std::vector<platform::faces::detail::Detection>& out) override {
        // Found on a smaller copy; the boxes scaled back to the frame.
        const GreyView view{frame};
        double factor = 1;
        std::vector<dlib::rect_detection> found;
        try {
            if (frame.columns > detectionWidth) {
                factor = double(frame.columns) / detectionWidth;
                small_.set_size(std::max(1L, std::lround(frame.rows / factor)), detectionWidth);
                dlib::resize_image(view, small_, dlib::interpolate_bilinear());
                detector_(small_, found, minimumScore);
            } else {
                detector_(view, found, minimumScore);
            }
        } catch (const std::exception&) {
            return false;
        }
        out.clear();
        for (const auto& d : found)
            out.push_back({std::lround(d.rect.left() * factor), std::lround(d.rect.top() * factor),
                           std::lround(d.rect.right() * factor), std::lround(d.rect.bottom() * factor),
                           d.detection_confidence});
        return true;
    }

private:
    dlib::frontal_face_detector detector_;
    dlib::array2d<unsigned char> small_;
};

}  // namespace
