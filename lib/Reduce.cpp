// One reduction is one host of its own over the shared module, exactly as
// zelvocolor runs a file: the block with the dialog not pending, then
// Prepare, Start, Continue while a rectangle is requested, and Finish. The
// host offers no buffer procs, so the module's work memory is its own and a
// failed allocation ends the run with -108 instead of an exception inside
// the module. A run cancelled by the module itself (-128 while nobody asked to
// stop) is its census when the module said so (its fewer-colours reminder) or
// the rectangle has no more colours than asked for: the image is the input,
// unchanged. Any other -128 is a failure of the module's.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/ColorCount.h"
#include "host/ImageMemory.h"
#include "lib/Internal.h"
#include "lib/OwnedImage.h"
#include "lib/ProcessorLimit.h"
#include "lib/RowHandOver.h"
#include "lib/Stages.h"

namespace zelvo_library {

namespace {

// Gives the thread its processors back at the module's first row request.
class FirstRowRelease : public host::HostObserver {
public:
    explicit FirstRowRelease(ProcessorLimit* limit) : limit_(limit) {}
    void advanceRequested(const Rect16&, const Rect16&) override { limit_->release(); }

private:
    ProcessorLimit* limit_;
};

zelvo_status checkImage(const zelvo_image* image, zelvo_error* error) {
    if (image->pixels == nullptr) return fail(error, ZELVO_INVALID_ARGUMENT, "image pixels is NULL");
    if (image->width == 0 || image->height == 0)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "the image is " + std::to_string(image->width) + " x " +
                        std::to_string(image->height) + " pixels: each side must be at least 1");
    if (image->width > ZELVO_MAX_SIDE || image->height > ZELVO_MAX_SIDE)
        return fail(error, ZELVO_IMAGE_TOO_LARGE,
                    "the image is " + std::to_string(image->width) + " x " +
                        std::to_string(image->height) + " pixels: each side must be at most " +
                        std::to_string(ZELVO_MAX_SIDE));
    if (image->channels != 3 && image->channels != 4)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "the image has " + std::to_string(image->channels) +
                        " channels: 3 (RGB) or 4 (RGBA)");
    const size_t rowBytes = size_t(image->width) * image->channels;
    if (image->stride < rowBytes)
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "stride " + std::to_string(image->stride) + " is less than a row's " +
                        std::to_string(rowBytes) + " bytes (width x channels)");
    if (image->height > 1 && image->stride > (SIZE_MAX - rowBytes) / (image->height - 1))
        return fail(error, ZELVO_IMAGE_TOO_LARGE,
                    "stride " + std::to_string(image->stride) + " times " +
                        std::to_string(image->height) + " rows does not fit the address space");
    return ZELVO_OK;
}

zelvo_status checkRect(const zelvo_rect& rect, const zelvo_image& image, zelvo_error* error) {
    if (rect.top >= 0 && rect.left >= 0 && rect.top < rect.bottom && rect.left < rect.right &&
        unsigned(rect.bottom) <= image.height && unsigned(rect.right) <= image.width)
        return ZELVO_OK;
    return fail(error, ZELVO_INVALID_ARGUMENT,
                "the rectangle " + std::to_string(rect.top) + "," + std::to_string(rect.left) +
                    "," + std::to_string(rect.bottom) + "," + std::to_string(rect.right) +
                    " (top, left, bottom, right) must be non-empty and inside the image (0,0," +
                    std::to_string(image.height) + "," + std::to_string(image.width) + ")");
}

// The host's copy of the image, which the module's output then overwrites:
// bands of rows on a few threads, the copy's fresh pages first written there
// too (their faults cost more than the copy, and scale with the threads).
host::Image copyOf(const zelvo_image& image, unsigned threads) {
    const size_t rowBytes = size_t(image.width) * image.channels;
    host::Image copy;
    copy.width = int(image.width);
    copy.height = int(image.height);
    copy.planes = int(image.channels);
    host::growWithFaultsOnThreads(&copy.pixels, rowBytes * image.height, threads);
    // Bands of whole rows, a piece's worth each.
    const size_t bandRows = std::max<size_t>(1, host::memoryPieceBytes / rowBytes);
    const size_t bands = (image.height + bandRows - 1) / bandRows;
    host::onThreads(host::threadsFor(copy.pixels.size(), threads), bands, [&](size_t band) {
        const size_t top = band * bandRows, bottom = std::min<size_t>(image.height, top + bandRows);
        for (size_t row = top; row < bottom; ++row)
            std::memcpy(copy.pixels.data() + row * rowBytes, image.pixels + row * image.stride,
                        rowBytes);
    });
    return copy;
}

zelvo_status moduleFailure(zelvo_error* error, int16_t result) {
    const zelvo_status status = result == memFullErr ? ZELVO_OUT_OF_MEMORY : ZELVO_MODULE_FAILED;
    fail(error, status,
         result == memFullErr ? std::string("out of memory (the module returned -108)")
         : result == userCanceledErr
             ? std::string("the module returned -128 (cancelled) with more colours than asked for")
             : "the module returned " + std::to_string(result));
    if (error != nullptr) error->module_result = result;
    return status;
}

// Whether the rectangle has at most `limit` distinct colours (alpha aside).
bool atMostColors(const host::Image& image, const zelvo_rect& rect, int limit) {
    return host::countColors(image.pixels.data(), size_t(image.width) * size_t(image.planes),
                             size_t(image.planes), rect.top, rect.left, rect.bottom, rect.right,
                             limit) <= limit;
}

// The caller's hooks record, read as far as its size says.
zelvo_status readHooks(const zelvo_hooks* given, zelvo_hooks* hooks, zelvo_error* error) {
    *hooks = zelvo_hooks{};
    if (given == nullptr) return ZELVO_OK;
    if (given->size < sizeof(given->size))
        return fail(error, ZELVO_INVALID_ARGUMENT,
                    "hooks size " + std::to_string(given->size) +
                        " is smaller than its size member: give sizeof(zelvo_hooks)");
    std::memcpy(hooks, given, given->size < sizeof(*hooks) ? given->size : sizeof(*hooks));
    hooks->size = sizeof(*hooks);
    return ZELVO_OK;
}

// `own` becomes the host's image, which the module's output overwrites.
zelvo_status run(const zelvo_module& module, const zelvo_settings& settings, host::Image&& own,
                 const zelvo_options& options, const zelvo_hooks& hooks, zelvo_result** result,
                 zelvo_error* error) {
    const struct {
        unsigned width, height, channels;
    } image{unsigned(own.width), unsigned(own.height), unsigned(own.planes)};
    const zelvo_rect whole{0, 0, int(image.height), int(image.width)};
    const zelvo_rect rect = options.rect != nullptr ? *options.rect : whole;

    std::vector<uint8_t> block(ZELVO_BLOCK_SIZE);
    blockOf(settings, block.data());
    block[0] = 0;  // dialogPending: no dialog

    host::Host host(module.plugin->entry());
    host.pluginMemory = module.plugin->globalMemory();
    host.bufferProcs = host::BufferProcsOffer::none;
    host.setImage(std::move(own));
    host.filterRect = {int16_t(rect.top), int16_t(rect.left), int16_t(rect.bottom),
                       int16_t(rect.right)};
    host.setParameterBytes(block);

    bool cancelled = false;
    const int32_t rows = rect.bottom - rect.top;
    if (options.progress != nullptr || hooks.progress != nullptr)
        host.onProgress = [&](int32_t done, int32_t total) {
            if (cancelled) return;
            if (options.progress != nullptr &&
                options.progress(unsigned(done < 0 ? 0 : done), unsigned(total < 0 ? 0 : total),
                                 options.progress_user) != 0)
                cancelled = true;
            if (hooks.progress != nullptr) {
                const zelvo_progress progress = stageOf(done, total, host.advanceCalls, rows);
                if (hooks.progress(&progress, hooks.progress_user) != 0) cancelled = true;
            }
        };
    bool rowsStopped = false;  // the row hook asked to stop
    host.abortRequested = [&]() { return cancelled || rowsStopped; };
    std::unique_ptr<RowHandOver> handOver;
    if (hooks.rows != nullptr) {
        handOver.reset(new RowHandOver(hooks.rows, hooks.rows_user, hooks.indices != 0,
                                       host.image, host.filterRect, &rowsStopped));
        host.beforeStore = [&](const Rect16& stored) { handOver->beforeStore(stored); };
        host.afterStore = [&](const Rect16& stored) { handOver->afterStore(stored); };
    }
    // Rows handed over are void again before the image they lie in goes,
    // also when the run ends by an exception (no memory for the result):
    // the caller's threads may still be reading them.
    struct VoidUnlessKept {
        RowHandOver* handOver;
        bool kept;
        ~VoidUnlessKept() {
            if (handOver != nullptr && !kept) handOver->end(false);
        }
    } handed{handOver.get(), false};

    RunMessages messages{options.message, options.message_user};
    CurrentMessages current(&messages);
    ProcessorLimit limit(options.threads);
    FirstRowRelease release(&limit);
    host.observer = &release;
    if (handOver) handOver->start();
    const int16_t outcome = rowsStopped ? int16_t(userCanceledErr) : host.runFilter();
    host.observer = nullptr;
    limit.release();

    const bool asked = cancelled || rowsStopped;
    const bool census = outcome == userCanceledErr && !asked &&
                        (messages.sawFewerColorsReminder ||
                         atMostColors(host.image, rect, settings.numberOfColors));
    const bool succeeded = !asked && (outcome == noErr || census);
    if (handOver) {
        handOver->end(succeeded);
        // Asked to stop with the rows after the module's end: no result, so
        // the rows just handed over are void again.
        if (succeeded && rowsStopped) handOver->end(false);
    }
    if (cancelled)
        return fail(error, ZELVO_CANCELLED, "the run was cancelled by the progress callback");
    if (rowsStopped) return fail(error, ZELVO_CANCELLED, "the run was cancelled by the row hook");
    if (!succeeded) return moduleFailure(error, outcome);
    std::unique_ptr<zelvo_result> made(new zelvo_result());
    if (handOver && handOver->numberedOnce(&made->colors, &made->tooManyEntries))
        made->numbered = true;
    // Nothing throws from here on: the rows stay where they were handed over.
    made->image = std::move(host.image);
    made->unchanged = census;
    made->threads = options.threads;
    made->atMostOnePalette = image.channels == 3 && rect.top == 0 && rect.left == 0 &&
                             unsigned(rect.bottom) == image.height &&
                             unsigned(rect.right) == image.width;
    handed.kept = true;
    *result = made.release();
    return succeed(error);
}

}  // namespace

}  // namespace zelvo_library

using namespace zelvo_library;

namespace {

// `hostImage(threads)` makes the host's own image once the arguments passed.
template <typename HostImage>
zelvo_status reduce(const zelvo_module* module, const zelvo_settings* settings,
                    const zelvo_image* image, const zelvo_options* options,
                    const zelvo_hooks* givenHooks, zelvo_result** result, zelvo_error* error,
                    const HostImage& hostImage) {
    if (module == nullptr) return fail(error, ZELVO_INVALID_ARGUMENT, "module is NULL");
    if (settings == nullptr) return fail(error, ZELVO_INVALID_ARGUMENT, "settings is NULL");
    if (image == nullptr) return fail(error, ZELVO_INVALID_ARGUMENT, "image is NULL");
    if (result == nullptr) return fail(error, ZELVO_INVALID_ARGUMENT, "result is NULL");
    zelvo_status status = checkImage(image, error);
    if (status != ZELVO_OK) return status;
    const zelvo_options none{};
    const zelvo_options& chosen = options != nullptr ? *options : none;
    if (chosen.rect != nullptr && (status = checkRect(*chosen.rect, *image, error)) != ZELVO_OK)
        return status;
    zelvo_hooks hooks{};
    if ((status = readHooks(givenHooks, &hooks, error)) != ZELVO_OK) return status;
    if ((status = zelvo_settings_check(settings, error)) != ZELVO_OK) return status;
    try {
        return run(*module, *settings, hostImage(chosen.threads), chosen, hooks, result, error);
    } catch (const std::bad_alloc&) {
        return fail(error, ZELVO_OUT_OF_MEMORY,
                    "out of memory (the image's copy or the result could not be had)");
    } catch (...) {
        return fail(error, ZELVO_MODULE_FAILED, "the run failed unexpectedly");
    }
}

zelvo_status reduceCopy(const zelvo_module* module, const zelvo_settings* settings,
                        const zelvo_image* image, const zelvo_options* options,
                        const zelvo_hooks* hooks, zelvo_result** result, zelvo_error* error) {
    return reduce(module, settings, image, options, hooks, result, error,
                  [&](unsigned threads) { return copyOf(*image, threads); });
}

}  // namespace

extern "C" zelvo_status zelvo_reduce(const zelvo_module* module, const zelvo_settings* settings,
                                     const zelvo_image* image, const zelvo_options* options,
                                     zelvo_result** result, zelvo_error* error) {
    return reduceCopy(module, settings, image, options, nullptr, result, error);
}

extern "C" zelvo_status zelvo_reduce_hooked(const zelvo_module* module,
                                            const zelvo_settings* settings,
                                            const zelvo_image* image,
                                            const zelvo_options* options,
                                            const zelvo_hooks* hooks, zelvo_result** result,
                                            zelvo_error* error) {
    return reduceCopy(module, settings, image, options, hooks, result, error);
}

zelvo_status zelvo_library::reduceOwnedImage(const zelvo_module* module,
                                             const zelvo_settings* settings, host::Image&& image,
                                             const zelvo_options* options,
                                             const zelvo_hooks* hooks, zelvo_result** result,
                                             zelvo_error* error) {
    const zelvo_image view{image.pixels.data(), unsigned(image.width), unsigned(image.height),
                           size_t(image.width) * size_t(image.planes), unsigned(image.planes)};
    if (image.pixels.size() != view.stride * view.height)
        return fail(error, ZELVO_INVALID_ARGUMENT, "the image's pixels do not match its size");
    return reduce(module, settings, &view, options, hooks, result, error,
                  [&](unsigned) { return std::move(image); });
}
