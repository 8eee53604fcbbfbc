// What is left of a PNG's encoding once the filter's run has ended, as the
// tool runs a file: the run through the library with the rows handed to the
// encoder as the output pass writes them, then the file finished. Two
// encoders take the same rows in turns (a round each), and for each the
// median of the rounds is printed:
//   bands       the tool's (cli/RowEncoder.h): bands deflated on the encoder
//               pool, the palette numbers from the library's row hook
//   one-stream  as the tool did before: one thread numbering each row it is
//               handed and deflating it into one zlib stream at the same
//               level (its table is today's, faster than the hash it had)
// run: the library's call, tail: from its return to the file's bytes, bytes:
// the file (one-stream: its stream and chunk overhead as the tool wrote it).
//   encode-tail MODULE IMAGE [ROUNDS] [--rgb]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "cli/ImageFiles.h"
#include "cli/RowEncoder.h"
#include "host/FirstAppearancePalette.h"
#include "lib/zelvocolor.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One thread, one zlib stream: the rows deflated in order as they come.
class OneStream {
public:
    OneStream(unsigned width, unsigned height, unsigned channels, bool indexed)
        : width_(width), height_(height), channels_(channels), indexed_(indexed),
          thread_(&OneStream::run, this) {}
    ~OneStream() {
        if (thread_.joinable()) thread_.join();
    }

    static int hook(const zelvo_rows* rows, void* user) {
        auto* stream = static_cast<OneStream*>(user);
        if (rows->count == 0) return 0;
        {
            std::lock_guard<std::mutex> lock(stream->mutex_);
            stream->rowZero_ = rows->pixels - size_t(rows->first) * rows->stride;
            stream->stride_ = rows->stride;
            stream->published_ = rows->first + rows->count;
        }
        stream->arrived_.notify_one();
        return 0;
    }

    // Waits for the thread: the bytes the file would have had.
    size_t finish() {
        thread_.join();
        return bytes_;
    }

private:
    void run() {
        z_stream z{};
        deflateInit2(&z, cli::reducedPngLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        host::FirstAppearancePalette numbering{int(channels_)};
        const size_t rowBytes = indexed_ ? width_ : size_t(width_) * channels_;
        std::vector<uint8_t> line(rowBytes + 1, 0), out(1 << 16);
        unsigned done = 0;
        std::string why;
        while (done < height_) {
            const uint8_t* rows;
            size_t stride;
            unsigned ready;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                arrived_.wait(lock, [&] { return published_ > done; });
                rows = rowZero_;
                stride = stride_;
                ready = published_;
            }
            for (; done < ready; ++done) {
                const uint8_t* pixels = rows + size_t(done) * stride;
                if (indexed_)
                    numbering.number(pixels, width_, &line[1], &why);
                else
                    std::memcpy(&line[1], pixels, rowBytes);
                z.next_in = line.data();
                z.avail_in = uInt(line.size());
                const int flush = done + 1 == height_ ? Z_FINISH : Z_NO_FLUSH;
                do {
                    z.next_out = out.data();
                    z.avail_out = uInt(out.size());
                    deflate(&z, flush);
                    bytes_ += out.size() - z.avail_out;
                } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
            }
        }
        deflateEnd(&z);
        // IDAT chunks of 8192 bytes, signature, IHDR, PLTE, IEND
        bytes_ += (bytes_ / 8192 + 1) * 12 + 8 + 25 + (indexed_ ? 12 + 768 : 0) + 12;
    }

    unsigned width_, height_, channels_;
    bool indexed_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    const uint8_t* rowZero_ = nullptr;
    size_t stride_ = 0;
    unsigned published_ = 0;
    size_t bytes_ = 0;
    std::thread thread_;
};

struct Round {
    double run = 0, tail = 0;
    size_t bytes = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODULE IMAGE [ROUNDS] [--rgb]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 && argv[3][0] != '-' ? std::max(1, std::atoi(argv[3])) : 5;
    const bool indexed = !(argc > 3 && std::strcmp(argv[argc - 1], "--rgb") == 0);
    zelvo_module* module = nullptr;
    zelvo_error error{};
    zelvo_settings settings{};
    if (zelvo_module_load(argv[1], &module, &error) != ZELVO_OK ||
        zelvo_settings_default(module, &settings, &error) != ZELVO_OK) {
        std::fprintf(stderr, "%s\n", error.message);
        return 1;
    }
    cli::InputImage input;
    std::string why;
    if (!cli::readImageFile(argv[2], &input, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    const host::Image& image = input.image;
    const zelvo_image view{image.pixels.data(), unsigned(image.width), unsigned(image.height),
                           size_t(image.width) * size_t(image.planes), unsigned(image.planes)};
    std::vector<Round> bands, stream;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool banded = round % 2 == 0;
        zelvo_hooks hooks{};
        hooks.size = sizeof(hooks);
        std::unique_ptr<cli::RowEncoder> encoder;
        std::unique_ptr<OneStream> one;
        if (banded) {
            encoder.reset(new cli::RowEncoder(image.width, image.height, image.planes, indexed));
            encoder->attach(&hooks);
        } else {
            one.reset(new OneStream(view.width, view.height, view.channels, indexed));
            hooks.rows = &OneStream::hook;
            hooks.rows_user = one.get();
        }
        zelvo_result* result = nullptr;
        Round measured;
        const Clock::time_point start = Clock::now();
        if (zelvo_reduce_hooked(module, &settings, &view, nullptr, &hooks, &result, &error) !=
            ZELVO_OK) {
            std::fprintf(stderr, "%s\n", error.message);
            return 1;
        }
        measured.run = since(start);
        const Clock::time_point ended = Clock::now();
        if (banded) {
            cli::StreamedPng file;
            if (!encoder->finish(&file)) {
                std::fprintf(stderr, "the encoder did not finish\n");
                return 1;
            }
            measured.tail = since(ended);
            measured.bytes = file.file.size();
        } else {
            measured.bytes = one->finish();
            measured.tail = since(ended);
        }
        zelvo_result_destroy(result);
        (banded ? bands : stream).push_back(measured);
    }
    std::printf("%-11s %9s %9s %12s\n", "encoder", "run ms", "tail ms", "bytes");
    for (const auto* rows : {&bands, &stream}) {
        std::vector<double> run, tail;
        for (const Round& measured : *rows) {
            run.push_back(measured.run);
            tail.push_back(measured.tail);
        }
        std::printf("%-11s %9.1f %9.1f %12zu\n", rows == &bands ? "bands" : "one-stream",
                    median(run), median(tail), rows->front().bytes);
    }
    zelvo_module_destroy(module);
    return 0;
}
