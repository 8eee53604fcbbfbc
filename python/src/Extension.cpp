// _zelvocolor: the thin layer of the package over libzelvocolor. Settings
// cross it as the 38-byte block, images as numpy arrays of rows of
// interleaved bytes; the options, Pillow and the exceptions a user sees are
// the Python side's (zelvocolor/__init__.py). The interpreter lock is
// released for the whole of a reduction: the library holds no lock of ours
// across a run, so reductions on several Python threads run at once. A
// progress callback takes the lock back for its call only.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "FileRun.h"
#include "zelvocolor.h"

namespace py = pybind11;

namespace {

// The one exception of the layer: args (status, message, field, minimum,
// maximum), which the Python side turns into its own.
PyObject* coreError = nullptr;

// Leaves by exception with the five fields as the exception's args. It creates Python objects, so
// the caller must hold the interpreter lock; that is why the methods below only collect a status
// while the lock is released and raise after its scope has closed.
[[noreturn]] void raise(const zelvo_error& error) {
    py::tuple args = py::make_tuple(int(error.status), std::string(error.message), error.field,
                                    error.minimum, error.maximum);
    // A tuple given as the value becomes the constructor's argument list, so Python sees five
    // separate args, not one tuple. The error_already_set thrown next picks up this pending error
    // and carries it through the C++ frames to pybind11.
    PyErr_SetObject(coreError, args.ptr());
    throw py::error_already_set();
}

// Gives the layer's own argument checks the same form as the library's errors, so Python has one
// kind to translate. Field −1 stands for no field of the block, and minimum and maximum stay 0.
[[noreturn]] void raiseArgument(const std::string& message) {
    zelvo_error error{};
    error.status = ZELVO_INVALID_ARGUMENT;
    error.field = -1;
    // The message is cut to the struct's fixed array if need be and stays zero-terminated; passing
    // it through %s keeps a percent sign in it from being read as a format.
    std::snprintf(error.message, sizeof(error.message), "%s", message.c_str());
    raise(error);
}

// The length is tested first because the library is given a bare pointer and no size. Only the
// length is judged here: a block of 37 or 39 bytes raises, while the values inside are left to
// zelvo_settings_check or to the run.
zelvo_settings settingsOf(const py::bytes& block) {
    const std::string bytes = block;
    if (bytes.size() != ZELVO_BLOCK_SIZE)
        raiseArgument("a parameter block is exactly 38 bytes, not " + std::to_string(bytes.size()));
    zelvo_settings settings{};
    zelvo_settings_from_block(reinterpret_cast<const unsigned char*>(bytes.data()), &settings,
                              nullptr);
    return settings;
}

py::bytes blockOf(const zelvo_settings& settings) {
    unsigned char block[ZELVO_BLOCK_SIZE];
    zelvo_settings_to_block(&settings, block, nullptr);
    return py::bytes(reinterpret_cast<const char*>(block), ZELVO_BLOCK_SIZE);
}

// The four numbers fill zelvo_rect in the order its members are declared, unchecked. Callers keep
// the returned optional in a local, since the options hold only a pointer to the rectangle and it
// must outlive the run.
std::optional<zelvo_rect> rectOf(const std::optional<std::tuple<int, int, int, int>>& rect) {
    if (!rect) return std::nullopt;
    return zelvo_rect{std::get<0>(*rect), std::get<1>(*rect), std::get<2>(*rect),
                      std::get<3>(*rect)};
}

// Owns one loaded library module for the life of the Python object. Its methods are const and pass
// the module on without changing any member, so calls from several Python threads share nothing
// else here.
class Module {
public:
    explicit Module(const std::optional<std::string>& path) {
        zelvo_error error{};
        // Raising inside the constructor means no Module comes to exist, so the destructor does
        // not run for a failed load.
        if (zelvo_module_load(path ? path->c_str() : nullptr, &module_, &error) != ZELVO_OK)
            raise(error);
    }
    ~Module() { zelvo_module_destroy(module_); }
    // A copy would hold the same pointer and destroy the module a second time.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    std::string path() const { return zelvo_module_path(module_); }

    py::bytes defaultBlock() const {
        zelvo_settings settings{};
        zelvo_error error{};
        if (zelvo_settings_default(module_, &settings, &error) != ZELVO_OK) raise(error);
        return blockOf(settings);
    }

    // (output, palette or None, unchanged, why there is no palette or None):
    // with `indexed` the output is the index plane, or the pixels when the
    // result has no palette; else the pixels.
    py::tuple reduce(const py::bytes& block, const py::array& pixels,
                     const std::optional<std::tuple<int, int, int, int>>& rect, unsigned threads,
                     bool indexed, const py::object& progress) const {
        const zelvo_settings settings = settingsOf(block);
        if (!py::isinstance<py::array_t<uint8_t>>(pixels) ||
            pixels.dtype().kind() != 'u' || pixels.itemsize() != 1)
            raiseArgument("the array's dtype must be uint8");
        if (pixels.ndim() != 3 || (pixels.shape(2) != 3 && pixels.shape(2) != 4))
            raiseArgument("the array must have shape (height, width, 3) or (height, width, 4)");
        const ssize_t height = pixels.shape(0), width = pixels.shape(1), channels = pixels.shape(2);
        if (height == 0 || width == 0) raiseArgument("the array has no pixels");
        // The library gets one stride, from row to row, so the bytes within a row must be packed:
        // for RGB, strides (s, 3, 1) with s at least 3 × width. Padding after a row is accepted; a
        // vertically flipped view has a negative s and is refused.
        if (pixels.strides(2) != 1 || pixels.strides(1) != channels ||
            pixels.strides(0) < width * channels)
            raiseArgument("each row of the array must be contiguous (numpy.ascontiguousarray)");
        // The sides narrow from ssize_t to unsigned, so one above the limit is first replaced by
        // the limit plus one. Otherwise a width of 2^32 + 10 would wrap to 10 and pass for a small
        // image; this way it still reads as too large. The pixels are not copied: the caller's
        // array is read during the run.
        const zelvo_image image{static_cast<const unsigned char*>(pixels.data()),
                                unsigned(width > ZELVO_MAX_SIDE ? ZELVO_MAX_SIDE + 1 : width),
                                unsigned(height > ZELVO_MAX_SIDE ? ZELVO_MAX_SIDE + 1 : height),
                                size_t(pixels.strides(0)), unsigned(channels)};
        const std::optional<zelvo_rect> area = rectOf(rect);

        struct Progress {
            // Borrowed, not counted: the progress argument keeps the callable alive for the whole
            // call. Null when Python passed None, and then no callback is installed.
            PyObject* callback;
            std::unique_ptr<py::error_already_set> error;  // what the callback raised
        } watcher{progress.is_none() ? nullptr : progress.ptr(), nullptr};
        zelvo_options options{};
        options.rect = area ? &*area : nullptr;
        options.threads = threads;
        if (watcher.callback != nullptr) {
            // A lambda without captures, so that it converts to the plain function pointer the
            // options take; its state arrives through user. The lock is taken before any Python
            // object is touched and, being declared first, is given back after the answer has been
            // released.
            options.progress = [](unsigned done, unsigned total, void* user) -> int {
                auto* watching = static_cast<Progress*>(user);
                py::gil_scoped_acquire held;
                try {
                    py::object answer =
                        py::reinterpret_borrow<py::object>(watching->callback)(done, total);
                    // The truth test can itself run Python code and raise, so it belongs inside
                    // the try.
                    return py::bool_(answer) ? 1 : 0;
                } catch (py::error_already_set& error) {
                    // The exception is parked in the watcher instead of being thrown through the
                    // library's frames. The return value is then the same 1 as for a true answer,
                    // and reduce rethrows the original once the library has returned.
                    watching->error.reset(new py::error_already_set(std::move(error)));
                    return 1;
                }
            };
            options.progress_user = &watcher;
        }
        zelvo_result* result = nullptr;
        zelvo_error error{};
        zelvo_status status;
        {
            // The inner scope ends before the status is looked at, so the lock is held again for
            // whatever raises or builds objects below.
            py::gil_scoped_release released;
            status = zelvo_reduce(module_, &settings, &image, &options, &result, &error);
        }
        // Tested before the status, so that the user sees the exception the callback raised and
        // not the library's account of the ended run. Nothing owns the result yet, hence the
        // explicit destroy.
        if (watcher.error) {
            zelvo_result_destroy(result);
            throw py::error_already_set(std::move(*watcher.error));
        }
        if (status != ZELVO_OK) raise(error);
        // From here on the result is freed on every way out, including the raises and a failed
        // array allocation.
        struct Release {
            zelvo_result* result;
            ~Release() { zelvo_result_destroy(result); }
        } owned{result};

        // Indices first: numbered in one pass where the palette cannot
        // overflow; the pixels when there is no palette.
        zelvo_palette palette{};
        zelvo_status paletteStatus = ZELVO_OK;
        zelvo_error paletteError{};
        py::array output;
        if (indexed) {
            // The array is made and its address taken while the lock is held; only the copying
            // into plain memory runs without it.
            output = py::array_t<uint8_t>({height, width});
            auto* target = static_cast<unsigned char*>(output.mutable_data());
            py::gil_scoped_release released;
            paletteStatus = zelvo_result_write_indices(result, target, size_t(width), &paletteError);
        }
        // Too many colors is no error: the index array is dropped for one of pixels. Any other
        // index failure skips this and ends in the raise of paletteError further down.
        if (!indexed || paletteStatus == ZELVO_TOO_MANY_ENTRIES) {
            output = py::array_t<uint8_t>({height, width, channels});
            auto* target = static_cast<unsigned char*>(output.mutable_data());
            py::gil_scoped_release released;
            status = zelvo_result_write_pixels(result, target, size_t(width * channels), &error);
        }
        if (status != ZELVO_OK) raise(error);
        // Without indexed the status is still the initial OK, so the palette is asked for here
        // too. After an overflow it is not asked for again, which keeps the message that becomes
        // the last item of the tuple.
        if (paletteStatus == ZELVO_OK) {
            py::gil_scoped_release released;
            paletteStatus = zelvo_result_palette(result, &palette, &paletteError);
        }
        py::object entries = py::none();
        if (paletteStatus == ZELVO_OK) {
            py::array_t<uint8_t> table({ssize_t(palette.count), channels});
            // One row per entry, as wide as a pixel of the input: 16 colors of an RGBA image give
            // shape (16, 4), of an RGB image (16, 3) with alpha left out.
            auto* at = table.mutable_data();
            for (unsigned entry = 0; entry < palette.count; ++entry) {
                const zelvo_color& color = palette.entries[entry];
                *at++ = color.r;
                *at++ = color.g;
                *at++ = color.b;
                if (channels == 4) *at++ = color.a;
            }
            entries = table;
        } else if (paletteStatus != ZELVO_TOO_MANY_ENTRIES) {
            raise(paletteError);
        }
        return py::make_tuple(output, entries, zelvo_result_unchanged(result) != 0,
                              paletteStatus == ZELVO_OK ? py::object(py::none())
                                                        : py::object(py::str(paletteError.message)));
    }

    // Apart from a block of the wrong length, which raises, a failure comes back in the dict's
    // status and message. The work in between touches only C++ values converted beforehand, so the
    // lock can be released for reading, reducing and writing together.
    py::dict reduceFile(const py::bytes& block, const std::string& input, const std::string& output,
                        int indexed, const std::optional<std::tuple<int, int, int, int>>& rect,
                        unsigned threads, uint64_t maximumPixels) const {
        const zelvo_settings settings = settingsOf(block);
        const std::optional<zelvo_rect> area = rectOf(rect);
        zelvo_python::FileOutcome outcome;
        {
            py::gil_scoped_release released;
            outcome = zelvo_python::reduceFile(module_, settings, input, output, indexed,
                                               area ? &*area : nullptr, threads, maximumPixels);
        }
        py::dict table;
        table["status"] = outcome.status;
        table["message"] = outcome.message;
        table["notices"] = outcome.notices;
        table["entries"] = outcome.entries;
        return table;
    }

private:
    zelvo_module* module_ = nullptr;
};

}  // namespace

PYBIND11_MODULE(_zelvocolor, m) {
    m.doc() = "The layer of the zelvocolor package over libzelvocolor";
    // Static, because coreError is a borrowed pointer to this type and is used for as long as the
    // module's functions can be called. It is set before any of them is defined.
    static py::exception<std::exception> error(m, "CoreError", PyExc_RuntimeError);
    coreError = error.ptr();

    m.attr("BLOCK_SIZE") = ZELVO_BLOCK_SIZE;
    m.attr("MAX_SIDE") = ZELVO_MAX_SIDE;
    m.def("version", [] { return std::string(zelvo_version()); });
    m.def("status_name", [](int status) { return std::string(zelvo_status_name(zelvo_status(status))); });

    // The field table: (name, offset, minimum, maximum, decimals, default, moving_end).
    m.def("fields", [] {
        py::list rows;
        for (int index = 0; index < zelvo_field_count(); ++index) {
            const zelvo_field* field = zelvo_field_at(index);
            rows.append(py::make_tuple(field->name, field->offset, field->minimum, field->maximum,
                                       field->decimals, field->default_value, field->moving_end));
        }
        return rows;
    });
    // Returns None for a good block; a wrong length and a refused value both raise CoreError.
    m.def("check_block", [](const py::bytes& block) {
        const zelvo_settings settings = settingsOf(block);
        zelvo_error error{};
        if (zelvo_settings_check(&settings, &error) != ZELVO_OK) raise(error);
    });
    m.def("parse_value", [](const std::string& text, int decimals) {
        int32_t value = 0;
        zelvo_error error{};
        if (zelvo_parse_value(text.c_str(), decimals, &value, &error) != ZELVO_OK) raise(error);
        return value;
    });

    py::class_<Module>(m, "Module")
        .def(py::init<const std::optional<std::string>&>(), py::arg("path") = py::none())
        .def_property_readonly("path", &Module::path)
        .def("default_block", &Module::defaultBlock)
        .def("reduce", &Module::reduce, py::arg("block"), py::arg("pixels"), py::arg("rect"),
             py::arg("threads"), py::arg("indexed"), py::arg("progress"))
        .def("reduce_file", &Module::reduceFile, py::arg("block"), py::arg("input"),
             py::arg("output"), py::arg("indexed"), py::arg("rect"), py::arg("threads"),
             py::arg("max_pixels"));
}
