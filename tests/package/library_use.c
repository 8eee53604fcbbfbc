/* A program of a user of the installed library: built with the flags of
 * `pkg-config zelvocolor`, it writes a synthetic image as a PPM (argv[1]),
 * reduces it to 16 colours through the module the library finds by itself,
 * and writes the result as a PPM (argv[2]), for the package test to compare
 * with zelvocolor's own output. */
#include <stdio.h>
#include <stdlib.h>

#include <zelvocolor.h>

enum { width = 120, height = 80 };

static int writePpm(const char* path, const unsigned char* pixels) {
    FILE* file = fopen(path, "wb");
    if (file == NULL) return 0;
    fprintf(file, "P6\n%d %d\n255\n", width, height);
    const int written = fwrite(pixels, 3, (size_t)width * height, file) == (size_t)width * height;
    return fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
    static unsigned char input[width * height * 3], output[width * height * 3];
    if (argc != 3) return 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* pixel = &input[(y * width + x) * 3];
            pixel[0] = (unsigned char)(x * 2);
            pixel[1] = (unsigned char)(y * 3);
            pixel[2] = (unsigned char)((x * y) & 0xFF);
        }
    zelvo_module* module = NULL;
    zelvo_settings settings;
    zelvo_result* result = NULL;
    zelvo_error error;
    const zelvo_image image = {input, width, height, width * 3, 3};
    if (!writePpm(argv[1], input) || zelvo_module_load(NULL, &module, &error) != ZELVO_OK ||
        zelvo_settings_default(module, &settings, &error) != ZELVO_OK) {
        fprintf(stderr, "library_use: %s\n", error.message);
        return 1;
    }
    settings.numberOfColors = 16;
    if (zelvo_reduce(module, &settings, &image, NULL, &result, &error) != ZELVO_OK ||
        zelvo_result_write_pixels(result, output, width * 3, &error) != ZELVO_OK) {
        fprintf(stderr, "library_use: %s\n", error.message);
        return 1;
    }
    zelvo_palette palette;
    if (zelvo_result_palette(result, &palette, &error) != ZELVO_OK) return 1;
    printf("%u entries, module %s\n", palette.count, zelvo_module_path(module));
    zelvo_result_destroy(result);
    zelvo_module_destroy(module);
    return writePpm(argv[2], output) ? 0 : 1;
}
