#include "platform/gpu/Swapchain.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vulkan/vulkan.h>
#include <xcb/render.h>
#include <xcb/shm.h>

#include <algorithm>
#include <optional>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/ScaleUp.h"
#include "platform/gpu/Vulkan.h"

namespace platform::gpu {

using detail::Context;

struct SwapchainLayer::State {
    std::shared_ptr<Context> context;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    VkExtent2D extent{0, 0};
    VkSurfaceFormatKHR format{};
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    bool stale = false;  // suboptimal or out of date: made again before the next frame
    int made = 0;
    std::string error;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    mutable std::mutex mutex;

    // Copy route (see windowTakesVulkanFrames): the frame is copied into `pixels` on the device and
    // put into the window with the window's own depth. `scaled` holds a frame of another size or
    // format, converted on the device first.
    bool copyRoute = false;
    xcb_connection_t* connection = nullptr;
    bool ownConnection = false;  // opened for the copies, closed with the state
    // On a connection of its own the window's size is followed through its structure events
    // (taken with the replies that end each frame) instead of asked for in a round trip a frame.
    bool followsSize = false;
    std::optional<VkExtent2D> knownSize;
    bool windowGone = false;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    std::uint8_t depth = 0;
    std::shared_ptr<Device> device;
    std::unique_ptr<detail::BufferObject> pixels;
    std::shared_ptr<Texture> scaled;
    // What the window holds from the copy route: whether a frame of this size reached it, and that
    // frame's drawn rectangles (unset: the whole frame).
    bool windowHolds = false;
    std::optional<std::vector<PixelRect>> shownDrawn;
    std::uint64_t sentPixels = 0;  // by the last frame
    // A frame's rectangles and copies, their room kept from frame to frame.
    std::vector<PixelRect> all, changed;
    std::vector<VkBufferImageCopy> regions;
    // A smaller drawable is scaled up on the host, only where it changed: its drawn rectangles in
    // the window's pixels, the source pixels each changed rectangle reads (copied from the device
    // into `sources`) and a rectangle scaled at a time. Their room is kept from frame to frame.
    ScaleUp scaleUp;
    std::optional<std::vector<PixelRect>> windowDrawn;
    std::vector<PixelRect> sourceRects;
    std::unique_ptr<detail::BufferObject> sources;
    std::vector<std::uint8_t> staging;
    // Where the server shares memory with us (MIT-SHM, the same machine) the scaled pixels are
    // written there and put from there: they do not go through the connection. Tried once; without
    // it they go as plain PutImage requests.
    bool shmTried = false;
    xcb_shm_seg_t shmSegment = 0;
    std::uint8_t* shmPixels = nullptr;
    std::size_t shmBytes = 0;
    // The segment as a buffer the device copies into, where it can use the process's memory:
    // the pixels then reach the server with no copy on the host.
    std::unique_ptr<detail::BufferObject> shmOnDevice;
    // Or the X server scales it (RENDER): the drawable's changed pixels go into a pixmap of its
    // size, and a picture of it with a scaling transform and a bilinear filter is composited into
    // the window's picture where the window changed. Looked for once; without it, the host scales.
    bool serverScaling = true;  // wanted
    bool renderTried = false;
    xcb_render_pictformat_t argbFormat = 0;
    xcb_render_picture_t windowPicture = 0;
    xcb_pixmap_t smallPixmap = 0;
    xcb_render_picture_t smallPicture = 0;
    int smallWidth = 0, smallHeight = 0;  // the pixmap's size
    VkExtent2D smallFor{0, 0};           // the window size its transform scales to
    bool lastScaledByServer = false;
    bool lastCopiedOnHost = false;

    PFN_vkCreateXcbSurfaceKHR createSurface = nullptr;
    PFN_vkCreateSwapchainKHR createSwapchain = nullptr;
    PFN_vkDestroySwapchainKHR destroySwapchain = nullptr;
    PFN_vkGetSwapchainImagesKHR getImages = nullptr;
    PFN_vkAcquireNextImageKHR acquire = nullptr;
    PFN_vkQueuePresentKHR queuePresent = nullptr;

    ~State() {
        if (!context) return;
        VkDevice device = context->device;
        {
            std::lock_guard lock(context->queueMutex);
            vkQueueWaitIdle(context->queue);
        }
        if (smallPicture) xcb_render_free_picture(connection, smallPicture);
        if (smallPixmap) xcb_free_pixmap(connection, smallPixmap);
        if (windowPicture) xcb_render_free_picture(connection, windowPicture);
        if (gc) xcb_free_gc(connection, gc);
        if (shmSegment) xcb_shm_detach(connection, shmSegment);
        shmOnDevice.reset();  // before the memory it lies in
        if (shmPixels) shmdt(shmPixels);
        if (ownConnection) xcb_disconnect(connection);
        pixels.reset();
        scaled.reset();
        if (swapchain) destroySwapchain(device, swapchain, nullptr);
        if (surface) vkDestroySurfaceKHR(context->instance, surface, nullptr);
        if (fence) vkDestroyFence(device, fence, nullptr);
        if (pool) vkDestroyCommandPool(device, pool, nullptr);
    }

    // (Re)makes the swapchain for `size`; false with `error` set.
    bool makeSwapchain(const VkSurfaceCapabilitiesKHR& caps, VkExtent2D size) {
        if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
            error = "the window's surface takes no copies";
            return false;
        }
        std::uint32_t count = std::max<std::uint32_t>(caps.minImageCount, 2);
        if (caps.maxImageCount) count = std::min(count, caps.maxImageCount);
        VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
        ci.surface = surface;
        ci.minImageCount = count;
        ci.imageFormat = format.format;
        ci.imageColorSpace = format.colorSpace;
        ci.imageExtent = size;
        ci.imageArrayLayers = 1;
        ci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ci.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                              ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                              : caps.currentTransform;
        ci.compositeAlpha = alpha;
        ci.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always there; the frame clock paces anyway
        ci.clipped = VK_TRUE;
        ci.oldSwapchain = swapchain;
        VkSwapchainKHR made_ = VK_NULL_HANDLE;
        VkResult r = createSwapchain(context->device, &ci, nullptr, &made_);
        if (swapchain) {
            {
                std::lock_guard lock(context->queueMutex);
                vkQueueWaitIdle(context->queue);
            }
            destroySwapchain(context->device, swapchain, nullptr);
            swapchain = VK_NULL_HANDLE;
            images.clear();
        }
        if (r != VK_SUCCESS) {
            error = "no swapchain: " + detail::resultText(r);
            return false;
        }
        swapchain = made_;
        std::uint32_t n = 0;
        getImages(context->device, swapchain, &n, nullptr);
        images.resize(n);
        getImages(context->device, swapchain, &n, images.data());
        extent = size;
        stale = false;
        ++made;
        return true;
    }

    bool present(const Texture& texture, const std::optional<std::vector<PixelRect>>& drawn) {
        std::lock_guard lock(mutex);
        if (copyRoute) {
            const bool shown = copyToWindow(texture, drawn);
            if (!shown) windowHolds = false;
            return shown;
        }
        // The driver's images take turns: each one gets the whole frame.
        sentPixels = std::uint64_t(texture.width()) * std::uint64_t(texture.height());
        VkSurfaceCapabilitiesKHR caps{};
        if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context->physical, surface, &caps) != VK_SUCCESS) {
            error = "the window's surface is gone";
            return false;
        }
        VkExtent2D size = caps.currentExtent;
        if (size.width == 0xFFFFFFFFu)  // the surface takes the swapchain's size
            size = {std::uint32_t(texture.width()), std::uint32_t(texture.height())};
        if (size.width == 0 || size.height == 0) {
            error = "the window has no size";
            return false;
        }
        if (!swapchain || stale || size.width != extent.width || size.height != extent.height) {
            if (!makeSwapchain(caps, size)) return false;
        }
        std::uint32_t index = 0;
        VkResult r = VK_ERROR_OUT_OF_DATE_KHR;
        for (int attempt = 0; attempt < 2 && r == VK_ERROR_OUT_OF_DATE_KHR; ++attempt) {
            if (attempt > 0) {
                if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context->physical, surface, &caps) != VK_SUCCESS)
                    break;
                if (caps.currentExtent.width != 0xFFFFFFFFu) size = caps.currentExtent;
                if (size.width == 0 || size.height == 0 || !makeSwapchain(caps, size)) return false;
            }
            r = acquire(context->device, swapchain, 1'000'000'000ull, VK_NULL_HANDLE, fence, &index);
        }
        if (r == VK_SUBOPTIMAL_KHR) {
            stale = true;
        } else if (r != VK_SUCCESS) {
            error = "no swapchain image: " + detail::resultText(r);
            stale = true;
            return false;
        }
        vkWaitForFences(context->device, 1, &fence, VK_TRUE, UINT64_MAX);
        vkResetFences(context->device, 1, &fence);
        if (index >= images.size()) {
            error = "the driver gave an unknown image";
            return false;
        }
        VkImage target = images[index];

        vkResetCommandBuffer(commands, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands, &bi);
        detail::fullBarrier(commands);  // the drawable's own writes
        detail::discardInto(commands, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.srcOffsets[1] = {texture.width(), texture.height(), 1};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        blit.dstOffsets[1] = {std::int32_t(extent.width), std::int32_t(extent.height), 1};
        const bool sameSize =
            std::uint32_t(texture.width()) == extent.width && std::uint32_t(texture.height()) == extent.height;
        // A blit converts the drawable's format (RGBA8, RGBA16F) to the swapchain's on the device.
        vkCmdBlitImage(commands, texture.object().image, VK_IMAGE_LAYOUT_GENERAL, target,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
        VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        b.dstAccessMask = 0;
        b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        b.image = target;
        b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        b.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &b);
        if (vkEndCommandBuffer(commands) != VK_SUCCESS || !context->submitAndWait(commands, fence)) {
            error = "the copy to the window failed";
            return false;
        }
        VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        pi.swapchainCount = 1;
        pi.pSwapchains = &swapchain;
        pi.pImageIndices = &index;
        {
            std::lock_guard queueLock(context->queueMutex);
            r = queuePresent(context->queue, &pi);
        }
        if (r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR) stale = true;
        if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) {
            error = "not presented: " + detail::resultText(r);
            return false;
        }
        error.clear();
        return true;
    }
    // Records `record`, runs it on the device and waits.
    template <typename F>
    bool runOnDevice(F&& record) {
        vkResetCommandBuffer(commands, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands, &bi);
        detail::fullBarrier(commands);  // the drawable's own writes
        record();
        detail::fullBarrier(commands);  // and the copy's, before the host reads
        return vkEndCommandBuffer(commands) == VK_SUCCESS && context->submitAndWait(commands, fence);
    }

    // The rectangles to send when the window holds the frame before: this frame's drawn ones and
    // that frame's, within the window; one inside another goes. None: send the whole frame.
    // Into `changed` (its room kept, as `all`'s: a frame allocates nothing); false: the whole frame.
    bool changedRects(const std::vector<PixelRect>* drawn) {
        if (!windowHolds || !drawn || !shownDrawn) return false;
        const std::int64_t W = extent.width, H = extent.height;
        all.clear();
        std::uint64_t area = 0;
        const std::vector<PixelRect>& before = *shownDrawn;
        for (const auto* list : {&*drawn, &before})
            for (const PixelRect& r : *list) {
                const std::int64_t x0 = std::clamp<std::int64_t>(r.x, 0, W), y0 = std::clamp<std::int64_t>(r.y, 0, H);
                const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t(r.x) + std::max(r.width, 0), 0, W);
                const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t(r.y) + std::max(r.height, 0), 0, H);
                if (x1 <= x0 || y1 <= y0) continue;
                all.push_back({std::int32_t(x0), std::int32_t(y0), std::int32_t(x1 - x0), std::int32_t(y1 - y0)});
            }
        auto inside = [](const PixelRect& a, const PixelRect& b) {
            return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
        };
        changed.clear();
        for (std::size_t i = 0; i < all.size(); ++i) {
            bool covered = false;
            for (std::size_t j = 0; j < all.size() && !covered; ++j)
                covered = j != i && inside(all[i], all[j]) && (!(all[i] == all[j]) || j < i);
            if (covered) continue;
            changed.push_back(all[i]);
            area += std::uint64_t(all[i].width) * std::uint64_t(all[i].height);
        }
        return area < std::uint64_t(W) * std::uint64_t(H);
    }

    // Puts `rows` rows of `width` BGRA pixels at (x, y), in requests the server takes; the last
    // request's cookie.
    xcb_void_cookie_t putRows(const std::uint8_t* data, std::uint32_t width, std::uint32_t rows, std::int32_t x,
                              std::int32_t y, xcb_void_cookie_t last, xcb_drawable_t into = 0) {
        if (!into) into = window;
        const std::uint32_t stride = width * 4;
        const std::uint64_t maxBytes = std::uint64_t(xcb_get_maximum_request_length(connection)) * 4;
        const std::uint64_t header = sizeof(xcb_put_image_request_t);
        const std::uint32_t rowsPerRequest =
            maxBytes > header + stride ? std::uint32_t(std::min<std::uint64_t>((maxBytes - header) / stride, rows)) : 1;
        for (std::uint32_t r = 0; r < rows; r += rowsPerRequest) {
            if (last.sequence) xcb_discard_reply(connection, last.sequence);
            const std::uint32_t n = std::min(rowsPerRequest, rows - r);
            last = xcb_put_image_checked(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, into, gc, std::uint16_t(width),
                                         std::uint16_t(n), std::int16_t(x), std::int16_t(y + std::int32_t(r)), 0, depth,
                                         n * stride, data + std::size_t(r) * stride);
        }
        return last;
    }

    // The copy route: the drawable (converted and scaled on the device when it is not BGRA of the
    // window's size) into a host buffer, then into the window as a ZPixmap of the window's depth.
    // When the window holds the frame before and both said where they drew, only the rectangles
    // that may differ are copied and sent (packed one after another in the buffer).
    // The window's size now; none when it is gone.
    std::optional<VkExtent2D> windowSize() {
        if (followsSize) {
            if (xcb_connection_has_error(connection)) return std::nullopt;
            // What the server sent since the last look (errors of requests nobody waits on
            // included, which go with them).
            while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
                switch (e->response_type & 0x7F) {
                case XCB_CONFIGURE_NOTIFY: {
                    const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
                    if (c->window == window) knownSize = VkExtent2D{c->width, c->height};
                    break;
                }
                case XCB_DESTROY_NOTIFY:
                    if (reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window == window) windowGone = true;
                    break;
                default: break;
                }
                free(e);
            }
            if (windowGone) return std::nullopt;
            if (knownSize) return knownSize;
        }
        xcb_generic_error_t* gone = nullptr;  // taken here, so it never reaches the connection's other users
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &gone);
        free(gone);
        if (!g) return std::nullopt;
        const VkExtent2D size{g->width, g->height};
        free(g);
        if (followsSize) knownSize = size;
        return size;
    }

    bool copyToWindow(const Texture& texture, const std::optional<std::vector<PixelRect>>& drawn) {
        const std::optional<VkExtent2D> current = windowSize();
        if (!current) {
            error = "the window is gone";
            return false;
        }
        const VkExtent2D size = *current;
        if (size.width == 0 || size.height == 0) {
            error = "the window has no size";
            return false;
        }
        if (size.width != extent.width || size.height != extent.height) {
            windowHolds = false;
            // A window-sized buffer and texture only for the frames that need them, made anew.
            pixels.reset();
            scaled.reset();
            extent = size;
            ++made;
        }
        const bool sameSize =
            std::uint32_t(texture.width()) == size.width && std::uint32_t(texture.height()) == size.height;
        const bool direct = sameSize && texture.pixelFormat() == PixelFormat::bgra8Unorm;
        // A smaller BGRA drawable that said where it drew: where it can show in the window.
        const bool smaller = !sameSize && texture.pixelFormat() == PixelFormat::bgra8Unorm &&
                             std::uint32_t(texture.width()) <= size.width &&
                             std::uint32_t(texture.height()) <= size.height;
        const std::vector<PixelRect>* drawnInWindow = smaller && drawn ? &mapToWindow(*drawn, texture, size) : nullptr;
        lastScaledByServer = false;
        if (smaller && serverScales()) return sendServerScaled(texture, size, drawnInWindow);
        if (smaller && changedRects(drawnInWindow)) return sendScaled(texture, size);
        if (!pixels) {
            pixels = context->makeBuffer(VkDeviceSize(size.width) * size.height * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
            if (!pixels) {
                error = "no memory for the window's frame";
                return false;
            }
        }
        if (!direct && !scaled) {
            auto d = TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, std::int32_t(size.width),
                                                  std::int32_t(size.height));
            d.usage = TextureUsage::shaderRead;
            scaled = device->makeTexture(d);
            if (!scaled) {
                error = "no memory for the window's frame";
                return false;
            }
        }
        const Texture& source = direct ? texture : *scaled;
        if (direct && changedRects(drawn ? &*drawn : nullptr)) {
            regions.clear();
            VkDeviceSize offset = 0;
            for (const PixelRect& r : changed) offset = addRegion(r, offset);
            if (!copyRegions(source, pixels->buffer)) return false;
            const auto* base = static_cast<const std::uint8_t*>(pixels->mapped);
            xcb_void_cookie_t last{};
            sentPixels = 0;
            for (std::size_t i = 0; i < regions.size(); ++i) {
                const PixelRect& r = changed[i];
                last = putRows(base + regions[i].bufferOffset, std::uint32_t(r.width), std::uint32_t(r.height), r.x, r.y,
                               last);
                sentPixels += std::uint64_t(r.width) * std::uint64_t(r.height);
            }
            if (last.sequence && !finishPut(last)) return false;
            error.clear();
            shownDrawn = drawn;
            return true;
        }
        const bool ran = runOnDevice([&] {
            if (!direct) {
                VkImageBlit blit{};
                blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                blit.srcOffsets[1] = {texture.width(), texture.height(), 1};
                blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                blit.dstOffsets[1] = {std::int32_t(size.width), std::int32_t(size.height), 1};
                vkCmdBlitImage(commands, texture.object().image, VK_IMAGE_LAYOUT_GENERAL, scaled->object().image,
                               VK_IMAGE_LAYOUT_GENERAL, 1, &blit, sameSize ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
                detail::fullBarrier(commands);
            }
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {size.width, size.height, 1};
            vkCmdCopyImageToBuffer(commands, source.object().image, VK_IMAGE_LAYOUT_GENERAL, pixels->buffer, 1,
                                   &region);
        });
        if (!ran) {
            error = "the copy to the window failed";
            return false;
        }
        // BGRA premultiplied is what a 32-bit ARGB visual holds, least significant byte first.
        const auto* base = static_cast<const std::uint8_t*>(pixels->mapped);
        sentPixels = std::uint64_t(size.width) * size.height;
        if (!finishPut(putRows(base, size.width, size.height, 0, 0, {}))) return false;
        windowHolds = true;
        if (direct)
            shownDrawn = drawn;
        else if (drawnInWindow)
            shownDrawn = windowDrawn;
        else
            shownDrawn.reset();
        return true;
    }

    // Rectangle `r` of the drawable into `regions`, its pixels packed at `offset` of the buffer;
    // the offset after them.
    VkDeviceSize addRegion(const PixelRect& r, VkDeviceSize offset) {
        VkBufferImageCopy region{};
        region.bufferOffset = offset;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageOffset = {r.x, r.y, 0};
        region.imageExtent = {std::uint32_t(r.width), std::uint32_t(r.height), 1};
        regions.push_back(region);
        return offset + VkDeviceSize(r.width) * VkDeviceSize(r.height) * 4;
    }
    // `regions` of `texture` copied into `buffer` on the device.
    bool copyRegions(const Texture& texture, VkBuffer buffer) {
        if (regions.empty() || runOnDevice([&] {
                vkCmdCopyImageToBuffer(commands, texture.object().image, VK_IMAGE_LAYOUT_GENERAL, buffer,
                                       std::uint32_t(regions.size()), regions.data());
            }))
            return true;
        error = "the copy to the window failed";
        return false;
    }

    // The drawable's drawn rectangles as the window pixels they can reach once scaled up (the
    // filter reads a pixel beyond each), into `windowDrawn`.
    const std::vector<PixelRect>& mapToWindow(const std::vector<PixelRect>& drawn, const Texture& texture,
                                              VkExtent2D size) {
        if (!windowDrawn) windowDrawn.emplace();
        windowDrawn->clear();
        const int w = texture.width(), h = texture.height();
        for (const PixelRect& r : drawn) {
            const int x0 = std::clamp(r.x, 0, w), y0 = std::clamp(r.y, 0, h);
            const int x1 = int(std::clamp<std::int64_t>(std::int64_t(r.x) + std::max(r.width, 0), 0, w));
            const int y1 = int(std::clamp<std::int64_t>(std::int64_t(r.y) + std::max(r.height, 0), 0, h));
            if (x1 <= x0 || y1 <= y0) continue;
            const auto [wx0, wx1] = ScaleUp::scaledSpan(x0, x1, w, int(size.width));
            const auto [wy0, wy1] = ScaleUp::scaledSpan(y0, y1, h, int(size.height));
            if (wx1 > wx0 && wy1 > wy0) windowDrawn->push_back({wx0, wy0, wx1 - wx0, wy1 - wy0});
        }
        return *windowDrawn;
    }

    // The regions of a smaller drawable that the changed window rectangles read, laid out one
    // after another, `bytes` long.
    bool sourcesOfChanged(const Texture& texture, VkExtent2D size, VkDeviceSize& bytes) {
        const int w = texture.width(), h = texture.height();
        regions.clear();
        sourceRects.clear();
        VkDeviceSize offset = 0;
        for (const PixelRect& r : changed) {
            const auto [x0, x1] = ScaleUp::sourceSpan(r.x, r.x + r.width, w, int(size.width));
            const auto [y0, y1] = ScaleUp::sourceSpan(r.y, r.y + r.height, h, int(size.height));
            const PixelRect s{x0, y0, x1 - x0, y1 - y0};
            offset = addRegion(s, offset);
            sourceRects.push_back(s);
        }
        bytes = offset;
        return true;
    }
    // `sources` made to hold at least `bytes` and the whole `w` x `h` drawable; false when there is no room.
    bool ensureSources(int w, int h, VkDeviceSize bytes) {
        if (sources && sources->size >= bytes) return true;
        sources = context->makeBuffer(std::max(bytes, VkDeviceSize(w) * VkDeviceSize(h) * 4),
                                      VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        if (sources) return true;
        error = "no memory for the window's frame";
        return false;
    }

    // The changed rectangles of a smaller drawable: the source pixels each reads copied from the
    // device, scaled up on the host and sent. The device's own scaling would filter every pixel of
    // the window through the driver's sampler; the picture is the same.
    bool sendScaled(const Texture& texture, VkExtent2D size) {
        const int w = texture.width(), h = texture.height();
        VkDeviceSize bytes = 0;
        if (!sourcesOfChanged(texture, size, bytes) || !ensureSources(w, h, bytes)) return false;
        std::size_t widest = 0, total = 0;
        for (const PixelRect& r : changed) {
            widest = std::max(widest, std::size_t(r.width) * std::size_t(r.height) * 4);
            total += std::size_t(r.width) * std::size_t(r.height) * 4;
        }
        // Room for a whole frame at once, so a frame's changing rectangles do not make it again.
        std::uint8_t* shared = sharedRoom(std::max(total, std::size_t(size.width) * size.height * 4));
        if (!shared && staging.size() < widest) staging.resize(widest);
        if (!copyRegions(texture, sources->buffer)) return false;
        const auto* base = static_cast<const std::uint8_t*>(sources->mapped);
        xcb_void_cookie_t last{};
        sentPixels = 0;
        std::size_t sharedOffset = 0;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const PixelRect& r = changed[i];
            std::uint8_t* into = shared ? shared + sharedOffset : staging.data();
            if (!scaleUp.scale(base + regions[i].bufferOffset, sourceRects[i], {w, h},
                               {int(size.width), int(size.height)}, r, into))
                continue;
            if (shared) {
                // The server reads the segment while it handles the request; the round trip that
                // ends the frame comes before the next frame writes it again.
                if (last.sequence) xcb_discard_reply(connection, last.sequence);
                last = xcb_shm_put_image_checked(connection, window, gc, std::uint16_t(r.width), std::uint16_t(r.height),
                                                 0, 0, std::uint16_t(r.width), std::uint16_t(r.height),
                                                 std::int16_t(r.x), std::int16_t(r.y), depth, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                 0, shmSegment, std::uint32_t(sharedOffset));
                sharedOffset += std::size_t(r.width) * std::size_t(r.height) * 4;
            } else {
                // The request's bytes are written or copied before it returns: the room serves the next.
                last = putRows(staging.data(), std::uint32_t(r.width), std::uint32_t(r.height), r.x, r.y, last);
            }
            sentPixels += std::uint64_t(r.width) * std::uint64_t(r.height);
        }
        if (last.sequence && !finishPut(last)) return false;
        error.clear();
        shownDrawn = windowDrawn;
        return true;
    }
    // Whether the server scales smaller drawables (RENDER with transforms and filters, 0.6 on):
    // looked for once, with the window's picture and the format of the pixmap made then.
    bool serverScales() {
        if (!serverScaling) return false;
        if (renderTried) return windowPicture != 0;
        renderTried = true;
        const xcb_query_extension_reply_t* render = xcb_get_extension_data(connection, &xcb_render_id);
        if (!render || !render->present) return false;
        xcb_render_query_version_reply_t* version =
            xcb_render_query_version_reply(connection, xcb_render_query_version(connection, 0, 11), nullptr);
        const bool recent = version && (version->major_version > 0 || version->minor_version >= 6);
        free(version);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const xcb_visualid_t visual = attributes ? attributes->visual : 0;
        free(attributes);
        xcb_render_query_pict_formats_reply_t* formats =
            recent ? xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr)
                   : nullptr;
        if (!formats) return false;
        xcb_render_pictformat_t windowFormat = 0;
        for (auto s = xcb_render_query_pict_formats_screens_iterator(formats); s.rem; xcb_render_pictscreen_next(&s))
            for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
                for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                    if (v.data->visual == visual) windowFormat = v.data->format;
        // The drawable's bytes as they are: 32-bit, alpha on top, then red, green and blue.
        for (auto f = xcb_render_query_pict_formats_formats_iterator(formats); f.rem; xcb_render_pictforminfo_next(&f)) {
            const xcb_render_pictforminfo_t& i = *f.data;
            const xcb_render_directformat_t& c = i.direct;
            if (i.type == XCB_RENDER_PICT_TYPE_DIRECT && i.depth == 32 && c.alpha_shift == 24 && c.alpha_mask == 0xFF &&
                c.red_shift == 16 && c.red_mask == 0xFF && c.green_shift == 8 && c.green_mask == 0xFF &&
                c.blue_shift == 0 && c.blue_mask == 0xFF)
                argbFormat = i.id;
        }
        free(formats);
        if (!windowFormat || !argbFormat) return false;
        const xcb_render_picture_t picture = xcb_generate_id(connection);
        if (xcb_generic_error_t* e = xcb_request_check(
                connection, xcb_render_create_picture_checked(connection, picture, window, windowFormat, 0, nullptr))) {
            free(e);
            return false;
        }
        windowPicture = picture;
        return true;
    }

    // The pixmap for a `w` x `h` drawable shown at `size`, made again when either changed: its
    // picture clamps at the edges and samples, for window pixel x, (x + 0.5) w / W - 0.5 between
    // its two nearest pixels, as the host's scaling and the device's linear blit do.
    bool smallPictureFor(int w, int h, VkExtent2D size) {
        if (smallPicture && smallWidth == w && smallHeight == h && smallFor.width == size.width &&
            smallFor.height == size.height)
            return true;
        if (smallPicture) xcb_render_free_picture(connection, smallPicture);
        if (smallPixmap) xcb_free_pixmap(connection, smallPixmap);
        smallPicture = 0;
        smallPixmap = 0;
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        const xcb_render_picture_t picture = xcb_generate_id(connection);
        const std::uint32_t pad = XCB_RENDER_REPEAT_PAD;
        auto fixed = [](double v) { return xcb_render_fixed_t(std::lround(v * 65536.0)); };
        const xcb_render_transform_t scale{fixed(double(w) / size.width), 0, 0, 0, fixed(double(h) / size.height), 0,
                                           0, 0, fixed(1)};
        static const char bilinear[] = "bilinear";
        const xcb_void_cookie_t made[] = {
            xcb_create_pixmap_checked(connection, 32, pixmap, window, std::uint16_t(w), std::uint16_t(h)),
            xcb_render_create_picture_checked(connection, picture, pixmap, argbFormat, XCB_RENDER_CP_REPEAT, &pad),
            xcb_render_set_picture_transform_checked(connection, picture, scale),
            xcb_render_set_picture_filter_checked(connection, picture, sizeof bilinear - 1, bilinear, 0, nullptr),
        };
        bool refused = false;
        for (const xcb_void_cookie_t& c : made)
            if (xcb_generic_error_t* e = xcb_request_check(connection, c)) {
                free(e);
                refused = true;
            }
        if (refused) {
            xcb_render_free_picture(connection, picture);
            xcb_free_pixmap(connection, pixmap);
            return false;
        }
        smallPixmap = pixmap;
        smallPicture = picture;
        smallWidth = w;
        smallHeight = h;
        smallFor = size;
        return true;
    }

    // A smaller drawable scaled by the server: the source pixels the changed window rectangles
    // read (the whole drawable when the window holds no frame of ours) are copied from the device
    // into the pixmap, and the server scales them into the window there. On a desktop's X server
    // that is its GPU's work; a software server does it as the host would.
    bool sendServerScaled(const Texture& texture, VkExtent2D size, const std::vector<PixelRect>* drawnInWindow) {
        const int w = texture.width(), h = texture.height();
        if (!changedRects(drawnInWindow)) {
            changed.clear();
            changed.push_back({0, 0, std::int32_t(size.width), std::int32_t(size.height)});
        }
        if (!smallPictureFor(w, h, size)) {
            error = "no picture for the window's frame";
            return false;
        }
        VkDeviceSize offset = 0;
        if (!sourcesOfChanged(texture, size, offset)) return false;
        // The server reads the segment while it handles the requests; the round trip that ends
        // the frame comes before the next frame writes it again.
        std::uint8_t* shared = sharedRoom(std::max(std::size_t(offset), std::size_t(w) * std::size_t(h) * 4));
        lastCopiedOnHost = !(shared && shmOnDevice);
        if (!lastCopiedOnHost) {
            if (!copyRegions(texture, shmOnDevice->buffer)) return false;
        } else {
            if (!ensureSources(w, h, offset) || !copyRegions(texture, sources->buffer)) return false;
            if (shared) std::memcpy(shared, sources->mapped, std::size_t(offset));
        }
        const std::uint8_t* base = shared ? shared : static_cast<const std::uint8_t*>(sources->mapped);
        xcb_void_cookie_t last{};
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const PixelRect& s = sourceRects[i];
            if (shared) {
                xcb_shm_put_image(connection, smallPixmap, gc, std::uint16_t(s.width), std::uint16_t(s.height), 0, 0,
                                  std::uint16_t(s.width), std::uint16_t(s.height), std::int16_t(s.x), std::int16_t(s.y),
                                  32, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shmSegment, std::uint32_t(regions[i].bufferOffset));
            } else {
                last = putRows(base + regions[i].bufferOffset, std::uint32_t(s.width), std::uint32_t(s.height), s.x,
                               s.y, last, smallPixmap);
            }
        }
        if (last.sequence) xcb_discard_reply(connection, last.sequence);
        last = {};
        sentPixels = 0;
        for (const PixelRect& r : changed) {
            if (last.sequence) xcb_discard_reply(connection, last.sequence);
            last = xcb_render_composite_checked(connection, XCB_RENDER_PICT_OP_SRC, smallPicture, XCB_NONE,
                                                windowPicture, std::int16_t(r.x), std::int16_t(r.y), 0, 0,
                                                std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.width),
                                                std::uint16_t(r.height));
            sentPixels += std::uint64_t(r.width) * std::uint64_t(r.height);
        }
        if (last.sequence && !finishPut(last)) return false;
        windowHolds = true;
        lastScaledByServer = true;
        if (drawnInWindow)
            shownDrawn = windowDrawn;
        else
            shownDrawn.reset();
        return true;
    }

    // A shared segment of at least `bytes` attached by the server, or null where there is none.
    std::uint8_t* sharedRoom(std::size_t bytes) {
        if (bytes == 0) return nullptr;
        if (shmPixels && shmBytes >= bytes) return shmPixels;
        if (shmTried && !shmPixels) return nullptr;
        shmTried = true;
        if (shmPixels) {  // too small: a larger one
            xcb_shm_detach(connection, shmSegment);
            shmOnDevice.reset();
            shmdt(shmPixels);
            shmPixels = nullptr;
            shmSegment = 0;
        }
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
        if (!shm || !shm->present) return nullptr;
        // In whole pages (and the device's steps), so the device can copy straight into it.
        const long page = sysconf(_SC_PAGESIZE);
        const std::size_t step =
            std::max<std::size_t>(page > 0 ? std::size_t(page) : 4096, std::size_t(context->hostImportAlignment));
        bytes = (bytes + step - 1) / step * step;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return nullptr;
        void* at = shmat(id, nullptr, 0);
        const xcb_shm_seg_t segment = xcb_generate_id(connection);
        xcb_generic_error_t* refused = at == reinterpret_cast<void*>(-1)
                                           ? nullptr
                                           : xcb_request_check(connection, xcb_shm_attach_checked(connection, segment,
                                                                                                   std::uint32_t(id), 1));
        shmctl(id, IPC_RMID, nullptr);  // gone once both sides have let go of it
        if (at == reinterpret_cast<void*>(-1)) return nullptr;
        if (refused) {  // another machine's server, or one that may not see our memory
            free(refused);
            shmdt(at);
            return nullptr;
        }
        shmPixels = static_cast<std::uint8_t*>(at);
        shmSegment = segment;
        shmBytes = bytes;
        shmOnDevice = context->importHostBuffer(at, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        return shmPixels;
    }

    // Checking the last request is a round trip: once it returns, the window holds the frame.
    bool finishPut(xcb_void_cookie_t last) {
        if (xcb_generic_error_t* e = xcb_request_check(connection, last)) {
            error = "the window refused the frame (X error " + std::to_string(int(e->error_code)) + ")";
            free(e);
            return false;
        }
        error.clear();
        return true;
    }
};

namespace {
template <typename F>
F instanceProc(VkInstance instance, const char* name) {
    return reinterpret_cast<F>(vkGetInstanceProcAddr(instance, name));
}
template <typename F>
F deviceProc(VkDevice device, const char* name) {
    return reinterpret_cast<F>(vkGetDeviceProcAddr(device, name));
}

// The display a connection speaks to when it is this machine's server on its usual socket
// (":N", the abstract or the file socket); empty for any other.
std::string localDisplayOf(xcb_connection_t* connection) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sun_family != AF_UNIX || length <= socklen_t(offsetof(sockaddr_un, sun_path)))
        return {};
    const char* path = peer.sun_path;
    std::size_t size = std::size_t(length) - offsetof(sockaddr_un, sun_path);
    if (size > 0 && path[0] == '\0') ++path, --size;  // abstract
    std::string name(path, strnlen(path, size));
    const std::string prefix = "/tmp/.X11-unix/X";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string number = name.substr(prefix.size());
    if (number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return ":" + number;
}

// False where the driver's swapchain would not show frames in this window, and the layer copies
// them in itself (`depth` is the window's). Mesa's CPU driver presents with a plain PutImage when
// the X server has no DRI3 (Xvfb, Xvnc), and in Mesa 22 that request always says depth 24: the
// server refuses it for a 32-bit window with BadMatch, unseen, and the window stays empty. Its copy
// is the one made here (device -> host buffer -> PutImage), so nothing is lost by doing it ourselves.
bool windowTakesVulkanFrames(const Context& context, xcb_connection_t* connection, xcb_window_t window,
                             std::uint8_t* depth) {
    xcb_generic_error_t* gone = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), &gone);
    *depth = g ? g->depth : 0;
    free(g);
    free(gone);
    if (context.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU || *depth != 32) return true;
    if (xcb_get_setup(connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return true;
    xcb_query_extension_reply_t* dri3 =
        xcb_query_extension_reply(connection, xcb_query_extension(connection, 4, "DRI3"), nullptr);
    const bool hasDri3 = dri3 && dri3->present;
    free(dri3);
    return hasDri3;
}
}  // namespace

std::shared_ptr<SwapchainLayer> SwapchainLayer::make(std::shared_ptr<DrawableLayer> layer, void* xcbConnection,
                                                     std::uint32_t window, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::shared_ptr<SwapchainLayer> {
        if (why) *why = reason;
        return nullptr;
    };
    if (!layer || !layer->device()) return fail("no device");
    if (!xcbConnection || window == 0) return fail("no X11 window");
    // Every device shares the process's one context, kept until exit.
    auto context = Context::shared();
    if (!context || context.get() != &layer->device()->context()) return fail("no device");
    if (!context->hasXcbSurface) return fail("the Vulkan instance has no xcb surfaces (VK_KHR_xcb_surface)");
    if (!context->hasSwapchain) return fail("the device has no swapchains (VK_KHR_swapchain)");

    auto state = std::make_shared<State>();
    state->createSurface = instanceProc<PFN_vkCreateXcbSurfaceKHR>(context->instance, "vkCreateXcbSurfaceKHR");
    state->createSwapchain = deviceProc<PFN_vkCreateSwapchainKHR>(context->device, "vkCreateSwapchainKHR");
    state->destroySwapchain = deviceProc<PFN_vkDestroySwapchainKHR>(context->device, "vkDestroySwapchainKHR");
    state->getImages = deviceProc<PFN_vkGetSwapchainImagesKHR>(context->device, "vkGetSwapchainImagesKHR");
    state->acquire = deviceProc<PFN_vkAcquireNextImageKHR>(context->device, "vkAcquireNextImageKHR");
    state->queuePresent = deviceProc<PFN_vkQueuePresentKHR>(context->device, "vkQueuePresentKHR");
    if (!state->createSurface || !state->createSwapchain || !state->destroySwapchain || !state->getImages ||
        !state->acquire || !state->queuePresent)
        return fail("the driver lacks the swapchain functions");

    VkXcbSurfaceCreateInfoKHR si{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    si.connection = static_cast<xcb_connection_t*>(xcbConnection);
    si.window = window;
    VkResult r = state->createSurface(context->instance, &si, nullptr, &state->surface);
    if (r != VK_SUCCESS) return fail("no surface for the window: " + detail::resultText(r));
    state->context = context;  // from here the state cleans up after itself

    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(context->physical, context->family, state->surface, &supported);
    if (!supported) return fail("the device cannot present to this window");
    VkSurfaceCapabilitiesKHR caps{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context->physical, state->surface, &caps) != VK_SUCCESS)
        return fail("the window's surface has no capabilities (is the window still there?)");
    // Premultiplied where the window has alpha (a 32-bit ARGB visual), else opaque.
    if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR)
        state->alpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    else if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
        state->alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    else if (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR)
        state->alpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    else
        return fail("the window's surface offers no alpha mode");

    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(context->physical, state->surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(context->physical, state->surface, &n, formats.data());
    formats.resize(n);
    if (formats.empty()) return fail("the window's surface has no formats");
    // Unorm BGRA: the drawable's bytes as they are, no sRGB encoding on the way.
    state->format = formats.front();
    for (VkFormat want : {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM}) {
        for (const auto& f : formats)
            if (f.format == want && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) state->format = f;
    }

    if (!windowTakesVulkanFrames(*context, si.connection, window, &state->depth)) {
        state->copyRoute = true;
        state->alpha = VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
        state->connection = si.connection;
        // A connection of its own where the server is this machine's: the copies' replies (the
        // window's size, the round trip that ends a frame) then never wake the thread that reads
        // the window server's connection, which would find nothing to read.
        if (const std::string display = localDisplayOf(si.connection); !display.empty()) {
            xcb_connection_t* own = xcb_connect(display.c_str(), nullptr);
            if (own && !xcb_connection_has_error(own)) {
                state->connection = own;
                state->ownConnection = true;
            } else if (own) {
                xcb_disconnect(own);
            }
        }
        state->window = window;
        state->device = layer->device();
        if (state->ownConnection) {
            // Selected before the first size is asked for: every change after it comes as an event.
            const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(state->connection, window, XCB_CW_EVENT_MASK, &structure);
            state->followsSize = true;
        }
        state->gc = xcb_generate_id(state->connection);
        const std::uint32_t noExposures = 0;
        if (xcb_generic_error_t* e = xcb_request_check(
                state->connection, xcb_create_gc_checked(state->connection, state->gc, window,
                                                         XCB_GC_GRAPHICS_EXPOSURES, &noExposures))) {
            free(e);
            state->gc = 0;
            return fail("no graphics context for the window");
        }
    }

    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pi.queueFamilyIndex = context->family;
    if (vkCreateCommandPool(context->device, &pi, nullptr, &state->pool) != VK_SUCCESS) return fail("out of memory");
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = state->pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(context->device, &ai, &state->commands) != VK_SUCCESS) return fail("out of memory");
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(context->device, &fi, nullptr, &state->fence) != VK_SUCCESS) return fail("out of memory");

    auto chain = std::shared_ptr<SwapchainLayer>(new SwapchainLayer());
    chain->layer_ = std::move(layer);
    chain->state_ = state;
    std::weak_ptr<State> weak = state;
    chain->layer_->setPresentationTarget([weak](const Texture& texture, const std::optional<std::vector<PixelRect>>& drawn) {
        auto s = weak.lock();
        return s && s->present(texture, drawn);
    });
    return chain;
}

SwapchainLayer::~SwapchainLayer() {
    if (layer_) layer_->setPresentationTarget({});
}

bool SwapchainLayer::premultipliedAlpha() const {
    std::lock_guard lock(state_->mutex);
    return state_->alpha == VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
}

void SwapchainLayer::setScalesOnServer(bool scales) {
    std::lock_guard lock(state_->mutex);
    state_->serverScaling = scales;
}

bool SwapchainLayer::lastFrameScaledByServer() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastScaledByServer;
}

bool SwapchainLayer::lastFrameCopiedOnHost() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastCopiedOnHost;
}

bool SwapchainLayer::copiesIntoWindow() const {
    std::lock_guard lock(state_->mutex);
    return state_->copyRoute;
}

int SwapchainLayer::swapchainsMade() const {
    std::lock_guard lock(state_->mutex);
    return state_->made;
}

std::pair<std::int32_t, std::int32_t> SwapchainLayer::extent() const {
    std::lock_guard lock(state_->mutex);
    return {std::int32_t(state_->extent.width), std::int32_t(state_->extent.height)};
}

std::uint64_t SwapchainLayer::lastFramePixelsSent() const {
    std::lock_guard lock(state_->mutex);
    return state_->sentPixels;
}

std::string SwapchainLayer::lastError() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

}  // namespace platform::gpu
