/*
 * Runs a GStreamer pipeline that turns a camera, or a described test source, into BGRA frames.
 * CameraSource is the caller's handle: start and stop only queue work on one serial queue, where
 * the shared state builds or tears down the pipeline. Frames arrive on GStreamer's streaming
 * thread, are copied into the shared state under a lock and announced to the owner through a
 * posted callback. Errors come in over the bus on whichever thread posts them and end up in the
 * same state, so a failed start still counts as started, with a problem set.
 */
#include "platform/camera/Camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/Logger.h"
#include "platform/runtime/DispatchQueue.h"
#include "platform/runtime/RunLoop.h"

namespace platform {

namespace {

const Logger& log() {
    static const Logger logger("camera");
    return logger;
}

// One queue for every source: starts and stops run in the order they were asked.
SerialQueue& mirrorQueue() {
    // Allocated and never deleted, so no destructor runs at exit while a start or stop may still
    // be queued.
    static auto* queue = new SerialQueue(CameraSource::queueLabel);
    return *queue;
}

bool initGStreamer() {
    // Runs once per process, and the result is kept: after a failure each later start fails too,
    // without another attempt.
    static const bool ok = [] {
        GError* error = nullptr;
        const bool done = gst_init_check(nullptr, nullptr, &error);
        if (!done) log().error("GStreamer did not start: ", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return done;
    }();
    return ok;
}

// The element of the device monitor's first video source; null when there is none.
GstElement* firstCameraElement() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
    // The caps narrow the match to devices that offer raw video; one that gives only compressed
    // formats is not listed.
    gst_device_monitor_add_filter(monitor, "Video/Source", caps);
    gst_caps_unref(caps);
    GList* devices = gst_device_monitor_get_devices(monitor);
    GstElement* element = nullptr;
    if (devices) {
        auto* device = GST_DEVICE(devices->data);
        gchar* name = gst_device_get_display_name(device);
        log().info("camera: ", name ? name : "unnamed");
        g_free(name);
        // Must come before the list is freed, which drops the device. A null element is treated by
        // the caller like having no device.
        element = gst_device_create_element(device, "camera");
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return element;
}

}  // namespace

// State shared by the caller's thread, the serial queue and GStreamer's threads. It is separate
// from CameraSource so that queued work can keep it alive after the source is gone. GStreamer
// holds it only as a raw pointer, so it must outlive the running pipeline.
struct CameraSource::Shared {
    std::mutex mutex;
    // Guarded by `mutex`. A frame is not changed once stored here, only replaced, so readers can
    // keep theirs without the lock.
    std::shared_ptr<const VideoFrame> latest;
    std::atomic<bool> postPending{false};
    std::atomic<bool> started{false};
    std::atomic<bool> input{false};
    std::atomic<CameraProblem> problem{CameraProblem::none};
    std::atomic<std::uint64_t> delivered{0};
    // Weak, because the source owns this state: a strong pointer would form a cycle and neither
    // would be freed.
    std::weak_ptr<CameraSource> owner;
    GstElement* pipeline = nullptr;  // the queue's alone
    DispatchQueue* frameQueue = nullptr;
    std::vector<std::pair<int, int>> wantedSizes;
    std::vector<std::pair<int, int>> outputSizes;  // the pipeline's, set before it plays

    // Runs as an event leaves `pick`, before the converter and scaler see it, and narrows `filter`
    // to a single size. With 1280×720 and 640×480 wanted, a source giving 1280×720 keeps it, while
    // one giving 800×600 is scaled to 640×480.
    static GstPadProbeReturn sourceCaps(GstPad* pad, GstPadProbeInfo* info, gpointer filter) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        int w = 0, h = 0;
        if (caps && gst_caps_get_size(caps) > 0) {
            const GstStructure* st = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(st, "width", &w);
            gst_structure_get_int(st, "height", &h);
        }
        // The parent comes with a reference of its own, released once the pointer stored on it has
        // been read.
        GstElement* pick = gst_pad_get_parent_element(pad);
        auto* self = pick ? static_cast<Shared*>(g_object_get_data(G_OBJECT(pick), "vantor-shared")) : nullptr;
        if (pick) gst_object_unref(pick);
        if (!self || self->outputSizes.empty()) return GST_PAD_PROBE_OK;
        // The last wanted size is the default; it also serves when the caps carry no size, as 0×0
        // matches no entry.
        std::pair<int, int> out = self->outputSizes.back();
        for (const auto& size : self->outputSizes)
            if (size.first == w && size.second == h) out = size;
        GstCaps* pinned = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, out.first,
                                              "height", G_TYPE_INT, out.second, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                                              nullptr);
        g_object_set(G_OBJECT(filter), "caps", pinned, nullptr);
        gst_caps_unref(pinned);
        return GST_PAD_PROBE_OK;
    }

    // Called on the streaming thread for each sample the sink takes in.
    static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Shared*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        // The pull gives null when the sink is stopping or at end of stream, which is no failure.
        if (!sample) return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // The size the caps settled on (one of the wanted sizes).
        int width = 0, height = 0;
        if (GstCaps* caps = gst_sample_get_caps(sample); caps && gst_caps_get_size(caps) > 0) {
            const GstStructure* st = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(st, "width", &width);
            gst_structure_get_int(st, "height", &height);
        }
        // The bounds keep the arithmetic in range: at most 8192 × 4 × 8192 = 268435456 bytes, and
        // a stride that fits an int.
        if (width > 0 && height > 0 && width <= 8192 && height <= 8192 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // BGRA takes four bytes a pixel, so 640×480 has a stride of 2560 and needs 1228800
            // bytes.
            const std::size_t stride = std::size_t(width) * 4, need = stride * std::size_t(height);
            if (map.size >= need) {
                auto frame = std::make_shared<VideoFrame>();
                frame->width = width;
                frame->height = height;
                frame->stride = int(stride);
                // The pixels are copied because the mapped memory goes back to GStreamer when the
                // sample is released.
                frame->pixels.assign(map.data, map.data + need);
                // fetch_add returns the old count, so the first frame is number 1. Stopping does
                // not reset the count, and numbers go on rising after a restart.
                frame->sequence = self->delivered.fetch_add(1) + 1;
                // Taken only now, so that readers wait for a pointer swap and not for the pixel
                // copy.
                std::lock_guard lock(self->mutex);
                self->latest = std::move(frame);
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        self->announce(true);
        return GST_FLOW_OK;
    }

    // Tells the owner on the main loop; one post for any number of frames before it runs.
    void announce(bool frame) {
        // If a post is already waiting, it will find the newest frame in `latest`. State changes
        // skip this test and are each posted.
        if (frame && postPending.exchange(true)) return;
        auto weak = owner;
        Shared* self = this;
        auto tell = [weak, self, frame] {
            // Locking the owner comes first: it holds this state, so `self` may be used only while
            // `source` is alive.
            auto source = weak.lock();
            if (!source) return;
            // Cleared before the callback, so a frame that arrives while it runs gets a new post
            // instead of going unannounced.
            if (frame) self->postPending = false;
            const auto& callback = frame ? source->onFrame : source->onStateChange;
            if (callback) callback();
        };
        // A frame queue takes over the frame calls only; state changes go to the main loop in
        // either case.
        if (frame && frameQueue) frameQueue->async(tell);
        else RunLoop::main().post(tell);
    }

    // Started, but showing nothing, for the reason given (logged once here).
    void fail(CameraProblem why, const std::string& text) {
        // The same reason twice is told once: a device that fails to open reports through the bus
        // and again through the failed state change.
        if (problem.exchange(why) == why) return;
        if (why == CameraProblem::noDevice) log().notice("camera: ", text);
        else log().error("camera: ", text);
        started = true;
        announce(false);
    }

    // The text of the first error the pipeline posted, for the log.
    static std::string errorText(GstMessage* message) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::string text = error ? error->message : "unknown error";
        if (debug) text += std::string(" (") + debug + ")";
        if (error) g_error_free(error);
        g_free(debug);
        return text;
    }

    // Errors the pipeline posts, as it starts (a device that will not open) or while it runs (one
    // unplugged or failing). Nothing else reads this bus: every message is dropped here, so none
    // piles up while the mirror runs.
    static GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer data) {
        // Runs on the thread that posted the message, which may be a streaming thread; the fields
        // that fail() sets are therefore atomic.
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            static_cast<Shared*>(data)->fail(CameraProblem::failed, errorText(message));
        return GST_BUS_DROP;
    }

    // On the queue.
    void startPipeline(const std::string& description) {
        // A pipeline that failed to link or play is still held here, so it takes a stop before
        // another start can build a new one.
        if (pipeline) return;
        problem = CameraProblem::none;
        if (!initGStreamer()) {
            fail(CameraProblem::failed, "GStreamer is not available");
            return;
        }
        GstElement* source = nullptr;
        if (!description.empty()) {
            GError* error = nullptr;
            // TRUE gives the bin outer pads for its unlinked ends, so it links below like a single
            // element. An error is only logged here; whether to go on depends on `source` being
            // null.
            source = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
            if (error) {
                log().error("camera source: ", error->message);
                g_error_free(error);
            }
        } else {
            source = firstCameraElement();
        }
        input = source != nullptr;
        if (!source) {
            // Running without input: nothing to show, and the tile says why.
            if (description.empty()) fail(CameraProblem::noDevice, "no video device found");
            else fail(CameraProblem::failed, "the camera source could not be made");
            return;
        }
        pipeline = gst_pipeline_new("mirror");
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* scale = gst_element_factory_make("videoscale", nullptr);
        GstElement* pick = gst_element_factory_make("capsfilter", nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!convert || !scale || !pick || !filter || !sink) {
            // None of these is in the pipeline yet, so each must be released by itself. Once added
            // to the bin, they go with it.
            for (GstElement* e : {source, convert, scale, pick, filter, sink})
                if (e) gst_object_unref(e);
            gst_object_unref(pipeline);
            pipeline = nullptr;
            input = false;
            fail(CameraProblem::failed, "the GStreamer base plugins are missing");
            return;
        }
        // The source is asked for the wanted sizes in order, then for anything it has; what comes
        // out is one of the wanted sizes, passed through when the source gave it, else scaled to
        // the last (listed first below, so the scaler settles on it).
        std::vector<std::pair<int, int>> sizes;
        // The same bounds as in newSample, which would discard larger frames. If only 0×480 and
        // 9000×9000 were wanted, both are dropped and 640×480 is used.
        for (const auto& [w, h] : wantedSizes)
            if (w > 0 && h > 0 && w <= 8192 && h <= 8192) sizes.emplace_back(w, h);
        if (sizes.empty()) sizes.emplace_back(frameWidth, frameHeight);
        GstCaps* asked = gst_caps_new_empty();
        for (const auto& [w, h] : sizes)
            gst_caps_append_structure(asked, gst_structure_new("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h, nullptr));
        // The open entry at the end lets a camera with none of the wanted sizes negotiate at all.
        gst_caps_append_structure(asked, gst_structure_new_empty("video/x-raw"));
        g_object_set(pick, "caps", asked, nullptr);
        // A plain pointer without ownership, through which sourceCaps finds this state; its user
        // data is already taken by `filter`.
        g_object_set_data(G_OBJECT(pick), "vantor-shared", this);
        gst_caps_unref(asked);
        GstCaps* caps = gst_caps_new_empty();
        auto add = [caps](int w, int h) {
            gst_caps_append_structure(caps, gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT, w,
                                                              "height", G_TYPE_INT, h, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                                                              1, nullptr));
        };
        for (const auto& [w, h] : sizes) add(w, h);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // Once the source has settled on a size, the output is pinned to it when it was wanted,
        // else to the last wanted size, before the scaler asks what may follow it.
        outputSizes = sizes;
        GstPad* picked = gst_element_get_static_pad(pick, "src");
        gst_pad_add_probe(picked, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Shared::sourceCaps, filter, nullptr);
        gst_object_unref(picked);
        // The sink holds one frame and drops the older when a new one comes, so a slow consumer
        // cannot make frames pile up; `sync` paces them by the pipeline clock.
        g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Shared::newSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, pick, convert, scale, filter, sink, nullptr);
        if (!gst_element_link_many(source, pick, convert, scale, filter, sink, nullptr)) {
            fail(CameraProblem::failed, "the pipeline does not link");
            return;
        }
        GstBus* bus = gst_element_get_bus(pipeline);
        // Set before the state change, so that errors posted while the device opens are caught.
        gst_bus_set_sync_handler(bus, &Shared::busMessage, this, nullptr);
        gst_object_unref(bus);
        // Only an outright failure ends here. A change still under way counts as started, so
        // `started` does not promise a first frame.
        if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            // The device would not open: the error it posted (already told by the bus) says why.
            fail(CameraProblem::failed, "the camera did not start");
            return;
        }
        // Set before the announcement, so that the callback already reads hasStarted() as true.
        started = true;
        announce(false);
    }

    void stopPipeline() {
        if (pipeline) {
            // Going to NULL ends the streaming threads, so after this no newSample uses the raw
            // pointer or refills `latest`, which is cleared below.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            // No message of this pipeline reaches the handler once it is down.
            GstBus* bus = gst_element_get_bus(pipeline);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(pipeline);
            pipeline = nullptr;
        }
        // A stop is not announced: onStateChange does not run for it.
        problem = CameraProblem::none;
        started = false;
        std::lock_guard lock(mutex);
        latest.reset();
    }
};

// Tries to open each /dev/video* node. Two nodes both refused mean denied; one refused of two, a
// busy one or none at all mean authorised.
CameraAuthorization CameraSource::authorization() {
    DIR* dir = ::opendir("/dev");
    if (!dir) return CameraAuthorization::authorized;
    int devices = 0, refused = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, "video", 5) != 0) continue;
        ++devices;
        const std::string path = std::string("/dev/") + entry->d_name;
        // O_NONBLOCK keeps the probe from waiting on a device.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        else if (errno == EACCES || errno == EPERM) ++refused;
    }
    ::closedir(dir);
    return devices > 0 && refused == devices ? CameraAuthorization::denied : CameraAuthorization::authorized;
}

std::shared_ptr<CameraSource> CameraSource::make(Options options) {
    std::shared_ptr<CameraSource> source(new CameraSource(std::move(options)));
    // Only possible once a shared_ptr exists, so not in the constructor. These fields are filled
    // before start() can queue work that reads them.
    source->shared_->owner = source;
    source->shared_->frameQueue = source->options_.frameQueue;
    source->shared_->wantedSizes = source->options_.wantedSizes;
    return source;
}

CameraSource::CameraSource(Options options) : options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

CameraSource::~CameraSource() {
    // The queued stop holds its own reference to the shared state, so the pipeline is taken down
    // properly after this object is gone.
    if (running_) stop();
}

// running_ is a plain bool that tells what was asked, not what the pipeline has reached; call
// start, stop and isRunning from one thread.
void CameraSource::start() {
    if (running_) return;
    running_ = true;
    // The task captures copies, not `this`, as the source may be destroyed before the queue gets
    // to it.
    auto shared = shared_;
    auto description = options_.source;
    mirrorQueue().async([shared, description] { shared->startPipeline(description); });
}

void CameraSource::stop() {
    running_ = false;
    auto shared = shared_;
    mirrorQueue().async([shared] { shared->stopPipeline(); });
}

bool CameraSource::hasStarted() const { return shared_->started; }
bool CameraSource::hasInput() const { return shared_->input; }
CameraProblem CameraSource::problem() const { return shared_->problem; }
std::uint64_t CameraSource::framesDelivered() const { return shared_->delivered; }

// Null before the first frame and after a stop has run. A returned frame stays valid while the
// caller holds it, even when newer ones replace it.
std::shared_ptr<const VideoFrame> CameraSource::latestFrame() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->latest;
}

}  // namespace platform
