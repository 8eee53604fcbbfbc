/*
 * zelvocolor.h — the Zelvo Color filter as a C library (libzelvocolor).
 *
 * The library is a host of the filter module ZelvoColor.so, as zelvocolor(1)
 * is: it loads the module, builds the module's 38-byte parameter block from a
 * settings record, hands the module an image in memory row by row through the
 * module's entry point, and gives back what the module wrote. It computes no
 * pixel itself: the output pixels are the module's, and the palette and index
 * plane are numbered from them (see zelvo_result_palette).
 *
 *   zelvo_module *module = NULL;
 *   zelvo_settings settings;
 *   zelvo_result *result = NULL;
 *   zelvo_error error;
 *   if (zelvo_module_load(NULL, &module, &error) != ZELVO_OK ||
 *       zelvo_settings_default(module, &settings, &error) != ZELVO_OK) fail(error.message);
 *   settings.numberOfColors = 16;
 *   zelvo_image image = {pixels, width, height, width * 3, 3};
 *   if (zelvo_reduce(module, &settings, &image, NULL, &result, &error) != ZELVO_OK)
 *       fail(error.message);
 *   zelvo_palette palette;
 *   zelvo_result_palette(result, &palette, &error);
 *   zelvo_result_write_indices(result, indices, width, &error);
 *   zelvo_result_destroy(result);
 *   zelvo_module_destroy(module);
 *
 * Errors. Every call that can fail returns a zelvo_status, ZELVO_OK (0) on
 * success, and, when its last argument `error` is not NULL, fills that record
 * with the status and a one-line message in English (never empty on an
 * error). Nothing is printed and nothing ends the process. A call that fails
 * leaves its output arguments as they were, unless its description says
 * otherwise.
 *
 * Ownership. Pointers handed to a call are borrowed for the length of the
 * call only; nothing the caller passes is kept. Objects the library makes
 * (zelvo_module, zelvo_result) belong to the caller, who releases each with
 * its one _destroy call. Strings the library returns are the library's and
 * stay valid as long as the object they came from.
 *
 * Threads. Every call may be made from any thread. A zelvo_module may serve
 * any number of zelvo_reduce calls at once on different threads: each run has
 * its own host, filter record and module state, and no lock is held across a
 * run. A zelvo_result may move between threads, but is used by one thread at
 * a time. Callbacks are called on the thread that called zelvo_reduce.
 *
 * Units. The settings are the parameter block's fields in the block's own
 * units: levels 0 to 255, hundredths (fields ending in 100), tenths (ending
 * in 10), counts and percent; the field table (zelvo_field_at) gives each
 * settable field's range, number of decimals and default.
 */
#ifndef ZELVOCOLOR_H
#define ZELVOCOLOR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZELVO_EXPORT __attribute__((visibility("default")))
#else
#define ZELVO_EXPORT
#endif

/* ------------------------------------------------------------------------
 * Status and errors
 * --------------------------------------------------------------------- */

typedef enum zelvo_status {
    ZELVO_OK = 0,
    /* The progress callback asked to stop; no result was made. */
    ZELVO_CANCELLED = 1,
    /* A null pointer, a zero or negative size, a stride too small for its
       row, a channel count other than 3 or 4, a rectangle that is empty or
       not inside the image, text that is not a plain decimal number. */
    ZELVO_INVALID_ARGUMENT = 2,
    /* A settings field outside its range: zelvo_error.field names it. */
    ZELVO_INVALID_SETTINGS = 3,
    /* A side larger than ZELVO_MAX_SIDE, or an image whose bytes do not fit
       the address space. */
    ZELVO_IMAGE_TOO_LARGE = 4,
    /* An index plane or palette was asked of a result with more than 256
       distinct colour (and alpha) entries: only possible with a rectangle
       (the pixels outside it keep their colours) or with many alpha values.
       Its pixels can still be had with zelvo_result_write_pixels. */
    ZELVO_TOO_MANY_ENTRIES = 5,
    /* Memory could not be had, by the library or by the module (-108). */
    ZELVO_OUT_OF_MEMORY = 6,
    /* The module cannot be loaded, or lacks the entry point. */
    ZELVO_MODULE_UNAVAILABLE = 7,
    /* Any other result of the module; zelvo_error.module_result holds it. */
    ZELVO_MODULE_FAILED = 8
} zelvo_status;

typedef struct zelvo_error {
    zelvo_status status;
    /* ZELVO_INVALID_SETTINGS: the field's index in the field table
       (zelvo_field_at), and its range as it was checked (a set point's
       range follows its luma value); otherwise -1, 0, 0. */
    int field;
    int minimum;
    int maximum;
    /* ZELVO_MODULE_FAILED and ZELVO_OUT_OF_MEMORY from the module: the
       module's result code (-108 out of memory, -128 cancelled, ...);
       otherwise 0. */
    int module_result;
    /* What went wrong, naming the argument, field or file at fault. */
    char message[256];
} zelvo_error;

/* "ZELVO_OK", "ZELVO_CANCELLED", ...; "unknown status" for other values.
   The string is static. */
ZELVO_EXPORT const char *zelvo_status_name(zelvo_status status);

/* The release the library belongs to, "1.5.2"; static. */
ZELVO_EXPORT const char *zelvo_version(void);

/* The interface's version. The major number is the soname's
 * (libzelvocolor.so.1) and changes only when a call or record changes
 * incompatibly; the minor number grows with each call or record added,
 * which a program built against an older header never sees:
 *   1.0  the calls up to zelvo_result_destroy
 *   1.1  zelvo_reduce_hooked with its progress by stage and its row hook,
 *        zelvo_result_image */
#define ZELVO_INTERFACE_MAJOR 1
#define ZELVO_INTERFACE_MINOR 1

/* ------------------------------------------------------------------------
 * The module
 * --------------------------------------------------------------------- */

typedef struct zelvo_module zelvo_module;

/* Loads the filter module and prepares it for runs on any thread.
 *   path    the module file; NULL for the default: ZelvoColor.so beside the
 *           library's own file, else in the folder the package installs it
 *           in (lib/zelvocolor/ beside the library's lib folder).
 *   module  receives the new module; *module is set only on success.
 * Loading the same file more than once gives separate zelvo_modules over
 * one mapping of it, which stays mapped until the process ends (the module
 * hands its hosts memory that lives that long). The library takes the
 * module's message sink: the module's message boxes reach the run that shows
 * them (zelvo_options.message) and are otherwise answered Yes, silently.
 * Errors: ZELVO_INVALID_ARGUMENT (module NULL), ZELVO_MODULE_UNAVAILABLE
 * (the message names the path and says why), ZELVO_OUT_OF_MEMORY. */
ZELVO_EXPORT zelvo_status zelvo_module_load(const char *path, zelvo_module **module,
                                            zelvo_error *error);

/* The path the module was loaded from; owned by the module. */
ZELVO_EXPORT const char *zelvo_module_path(const zelvo_module *module);

/* Releases the module. No zelvo_reduce on it may still be running; results
   made with it stay valid (they hold no reference to it). NULL is ignored. */
ZELVO_EXPORT void zelvo_module_destroy(zelvo_module *module);

/* ------------------------------------------------------------------------
 * Settings: the parameter block
 * --------------------------------------------------------------------- */

/* Bytes of a saved parameter block (zelvocolor --params, --save-params). */
#define ZELVO_BLOCK_SIZE 38

/* Every field of the parameter block under its own name, in block order.
 * The settable ones are the rows of the field table (zelvo_field_at); the
 * others:
 *   dialogPending      ignored by a run (the library shows no dialog: its
 *                      runs see 0); kept for the block's bytes
 *   reserved1/2        kept as read; 0 in the defaults
 *   errorDiffusion     nonzero: the output pass diffuses the error
 *   diffusionStrength  percent of the error diffused (zelvocolor's --dither
 *                      takes -100 to 100; any value is run as it is)
 *   flags              ZELVO_FLAG_* bits below; bits 11 to 15 reserved */
typedef struct zelvo_settings {
    uint8_t dialogPending;
    uint8_t reserved1;
    int16_t reserved2;
    int16_t inputGamma100;      /* hundredths */
    int16_t displayGamma100;    /* hundredths */
    int16_t emphasis100;        /* hundredths, dark (negative) to light */
    int16_t lumaLower;          /* level */
    int16_t blueLower;          /* level */
    int16_t redLower;           /* level */
    int16_t lumaUpper;          /* level */
    int16_t blueUpper;          /* level */
    int16_t redUpper;           /* level */
    int16_t darkSetPoint;       /* grey level, 0 to lumaLower */
    int16_t lightSetPoint;      /* grey level, lumaUpper to 255 */
    int16_t redWeight10;        /* tenths */
    int16_t blueWeight10;       /* tenths */
    int16_t numberOfColors;     /* 2 to 256 */
    int16_t errorDiffusion;     /* flag */
    int16_t diffusionStrength;  /* percent */
    uint16_t flags;
} zelvo_settings;

/* flags: shading level (bits 0-1) */
#define ZELVO_FLAG_SHADING_MASK 0x0003u
#define ZELVO_SHADING_HIGH 0u   /* slow */
#define ZELVO_SHADING_MEDIUM 1u
#define ZELVO_SHADING_LOW 2u    /* fast; the default */
/* flags: palette sort order (bits 2-3): 0 hsv, 1 lab (the default), 2 alb, 3 none */
#define ZELVO_FLAG_SORT_MASK 0x000Cu
#define ZELVO_FLAG_SORT_SHIFT 2
#define ZELVO_FLAG_COMPENSATE 0x0010u           /* colour compensation; on by default */
#define ZELVO_FLAG_STANDARD_CIE 0x0020u         /* the standard CIE transforms; off */
#define ZELVO_FLAG_DARK_LINEAR 0x0040u          /* linear dark region; on */
#define ZELVO_FLAG_REMIND_RGB_MODE 0x0080u      /* the module's reminders (answered Yes) */
#define ZELVO_FLAG_REMIND_FEW_COLORS 0x0100u
#define ZELVO_FLAG_SKIP_ADJUSTMENT_ROWS 0x0200u
#define ZELVO_FLAG_ADVANCED_PAGE 0x0400u        /* the options dialog's page */

/* The module's defaults, from its Parameters selector, as zelvocolor starts
 * from them: 256 colours, gammas 1.00, thresholds 16 and 240, set points 8
 * and 247, no diffusion, flags 0x01D6, dialogPending 0.
 * Errors: ZELVO_INVALID_ARGUMENT, ZELVO_OUT_OF_MEMORY, ZELVO_MODULE_FAILED. */
ZELVO_EXPORT zelvo_status zelvo_settings_default(const zelvo_module *module,
                                                 zelvo_settings *settings, zelvo_error *error);

/* Checks every settable field against its range (the field table; a set
 * point against its luma value). The first field outside its range, in the
 * table's order, gives ZELVO_INVALID_SETTINGS with error->field, ->minimum and
 * ->maximum set and a message such as
 * "numberOfColors 300 is out of range: 2 to 256".
 * Errors: ZELVO_INVALID_ARGUMENT (settings NULL), ZELVO_INVALID_SETTINGS. */
ZELVO_EXPORT zelvo_status zelvo_settings_check(const zelvo_settings *settings,
                                               zelvo_error *error);

/* The settings of a saved block (38 bytes, little-endian, as a host stores
 * it), unchecked: any 38 bytes are a block. Errors: ZELVO_INVALID_ARGUMENT. */
ZELVO_EXPORT zelvo_status zelvo_settings_from_block(const unsigned char block[ZELVO_BLOCK_SIZE],
                                                    zelvo_settings *settings, zelvo_error *error);

/* The 38 bytes of the settings, as zelvocolor --save-params writes them.
 * Errors: ZELVO_INVALID_ARGUMENT. */
ZELVO_EXPORT zelvo_status zelvo_settings_to_block(const zelvo_settings *settings,
                                                  unsigned char block[ZELVO_BLOCK_SIZE],
                                                  zelvo_error *error);

/* One row of the field table: the values a person sets, the same table as
 * the options dialog and zelvocolor use. */
typedef struct zelvo_field {
    const char *name;    /* the zelvo_settings member, "inputGamma100" */
    unsigned offset;     /* its byte offset in the block */
    int minimum;         /* its range in the field's units; for a set point */
    int maximum;         /* the widest (see moving_end) */
    int decimals;        /* the field holds value x 10^decimals */
    int default_value;
    /* 0; 1: the maximum is lumaLower (darkSetPoint); 2: the minimum is
       lumaUpper (lightSetPoint). */
    int moving_end;
} zelvo_field;

/* Rows in the table (14). */
ZELVO_EXPORT int zelvo_field_count(void);

/* The row `index` (0 to zelvo_field_count() - 1), in the order of
   zelvocolor's options; NULL outside. Static. */
ZELVO_EXPORT const zelvo_field *zelvo_field_at(int index);

/* The value of typed text in a field's units, converted as the options
 * dialog and zelvocolor convert it: with decimals d > 0 the text is read as a
 * single-precision float v and the value is trunc(|v| x 10^d + 5 / 10^d),
 * negated when v is negative; with d = 0 the integer part. As zelvocolor, it
 * takes only a plain decimal number ("1.5", "-0.25", "16"): no blanks, no
 * exponent, no hex. Not range-checked.
 * Errors: ZELVO_INVALID_ARGUMENT (null, or not a plain decimal number). */
ZELVO_EXPORT zelvo_status zelvo_parse_value(const char *text, int decimals, int32_t *value,
                                            zelvo_error *error);

/* ------------------------------------------------------------------------
 * Reduction
 * --------------------------------------------------------------------- */

/* The largest side: the host's rectangles are signed 16-bit. */
#define ZELVO_MAX_SIDE 32767

/* An 8-bit image in memory, read only: `height` rows of `width` pixels of
 * `channels` interleaved bytes (3: R, G, B; 4: R, G, B, alpha), each row
 * `stride` bytes after the one before (at least width x channels). The alpha
 * channel is handed to the module as a layer's transparency plane, which the
 * module never changes: it comes back as it was. */
typedef struct zelvo_image {
    const unsigned char *pixels;
    unsigned width;
    unsigned height;
    size_t stride;
    unsigned channels;
} zelvo_image;

/* Rows top to bottom - 1, columns left to right - 1. */
typedef struct zelvo_rect {
    int top;
    int left;
    int bottom;
    int right;
} zelvo_rect;

/* Called with the module's progress (done of total, both from the module,
 * several times a row); a nonzero return asks to stop. The module sees the
 * host's abort test answer yes at its next row, the run ends as cancelled,
 * and zelvo_reduce returns ZELVO_CANCELLED with no result. */
typedef int (*zelvo_progress_callback)(unsigned done, unsigned total, void *user);

/* Called with the text of each message box the module shows during the run
 * (its error alerts, such as running out of memory), but for its two
 * reminders, which the library answers itself. A box without text comes as
 * "a message box without text (CAPTION)". */
typedef void (*zelvo_message_callback)(const char *text, void *user);

typedef struct zelvo_options {
    /* The filter rectangle; NULL: the whole image. Pixels outside it come
       back unchanged. */
    const zelvo_rect *rect;
    zelvo_progress_callback progress;  /* NULL: none */
    void *progress_user;
    zelvo_message_callback message;    /* NULL: none */
    void *message_user;
    /* The most processors the run's workers use (the module has one per
       processor it may use), and the result's numbering of its palette
       after it; 0: all the calling thread may use. The result does not
       depend on it. */
    unsigned threads;
} zelvo_options;

typedef struct zelvo_result zelvo_result;

/* Runs the filter over `image` with `settings` (checked first, as by
 * zelvo_settings_check; dialogPending is taken as 0) and makes a result:
 * the module's output pixels, alpha untouched. An image whose rectangle
 * already has no more colours than asked for is left unchanged by the module
 * (zelvocolor's "written unchanged"): that is a success, and
 * zelvo_result_unchanged says so. The module stopping a run by itself in any
 * other case (it returned -128, cancelled, with more colours than asked for
 * in the rectangle and no reminder shown) is ZELVO_MODULE_FAILED.
 *   options  NULL: the whole image, no callbacks, all processors.
 *   result   receives the new result; *result is set only on success.
 * The input is copied; the caller may release or change it once the call
 * returns.
 * Errors: ZELVO_INVALID_ARGUMENT, ZELVO_INVALID_SETTINGS,
 * ZELVO_IMAGE_TOO_LARGE, ZELVO_CANCELLED, ZELVO_OUT_OF_MEMORY,
 * ZELVO_MODULE_FAILED. */
ZELVO_EXPORT zelvo_status zelvo_reduce(const zelvo_module *module, const zelvo_settings *settings,
                                       const zelvo_image *image, const zelvo_options *options,
                                       zelvo_result **result, zelvo_error *error);

/* 1 when the module left the image unchanged (no more colours than asked
   for), else 0; 0 for NULL. */
ZELVO_EXPORT int zelvo_result_unchanged(const zelvo_result *result);

typedef struct zelvo_color {
    unsigned char r, g, b, a; /* a is 255 for a 3-channel image */
} zelvo_color;

typedef struct zelvo_palette {
    unsigned count;              /* 1 to 256 */
    zelvo_color entries[256];    /* entries[0 .. count - 1] */
} zelvo_palette;

/* The palette of the result: its distinct colours, with their alpha for a
 * 4-channel image, numbered in the order in which they first appear,
 * row by row from the top — the entries and order of zelvocolor's palette PNG
 * (--indexed). Without a rectangle a 3-channel result has at most
 * numberOfColors entries; one colour with several alphas counts once for each.
 * Errors: ZELVO_INVALID_ARGUMENT, ZELVO_TOO_MANY_ENTRIES (*palette is then
 * unchanged). */
ZELVO_EXPORT zelvo_status zelvo_result_palette(zelvo_result *result, zelvo_palette *palette,
                                               zelvo_error *error);

/* The index plane: for each pixel, the number of its entry in
 * zelvo_result_palette, one byte a pixel, `height` rows each `stride` bytes
 * after the one before (stride at least width). The buffer holds at least
 * (height - 1) x stride + width bytes and is written only on success.
 * Errors: ZELVO_INVALID_ARGUMENT, ZELVO_TOO_MANY_ENTRIES. */
ZELVO_EXPORT zelvo_status zelvo_result_write_indices(zelvo_result *result, unsigned char *buffer,
                                                     size_t stride, zelvo_error *error);

/* The output pixels, with the input's channels (alpha as it came in), rows
 * `stride` bytes apart (at least width x channels); the buffer holds at least
 * (height - 1) x stride + width x channels bytes. It may be the input's own
 * memory. Errors: ZELVO_INVALID_ARGUMENT. */
ZELVO_EXPORT zelvo_status zelvo_result_write_pixels(const zelvo_result *result,
                                                    unsigned char *buffer, size_t stride,
                                                    zelvo_error *error);

/* The output pixels where the result keeps them, without a copy: `*image`
 * is set to the result's own memory (the input's channels, alpha as it came
 * in; rows width x channels bytes apart), read only and valid until
 * zelvo_result_destroy. These are the rows a row hook was handed during the
 * run (zelvo_hooks.rows). Errors: ZELVO_INVALID_ARGUMENT. */
ZELVO_EXPORT zelvo_status zelvo_result_image(const zelvo_result *result, zelvo_image *image,
                                             zelvo_error *error);

/* Releases the result. NULL is ignored. */
ZELVO_EXPORT void zelvo_result_destroy(zelvo_result *result);

/* ------------------------------------------------------------------------
 * Runs with hooks (interface 1.1)
 *
 * zelvo_reduce_hooked is zelvo_reduce with a second record of callbacks: the
 * progress told by the stage of the run it belongs to (for a progress bar
 * with the stage's name), and the output rows handed over in order while the
 * module writes them (to encode a file while the run goes on).
 * --------------------------------------------------------------------- */

/* The steps of a run, in their order. Each row pass goes over every row of
 * the rectangle once; a run the module leaves unchanged ends after the first
 * (its census). */
typedef enum zelvo_stage {
    ZELVO_STAGE_SETUP = 0,       /* before the first row: the module's set-up */
    ZELVO_STAGE_ANALYSIS = 1,    /* the first row pass: colours and their range */
    ZELVO_STAGE_COUNTING = 2,    /* the second: every pixel counted in its cell */
    ZELVO_STAGE_PALETTE = 3,     /* the palette built, no rows */
    ZELVO_STAGE_ADJUSTMENT = 4,  /* the third: the palette adjusted */
    ZELVO_STAGE_OUTPUT = 5       /* the fourth: the output rows written */
} zelvo_stage;

/* Stages of a run (ZELVO_STAGE_SETUP to ZELVO_STAGE_OUTPUT). */
#define ZELVO_STAGE_COUNT 6

/* One progress call of the module. The stage comes from the rows the
 * library has served so far in the run: a row pass's call belongs to that
 * pass, the calls between the second and the third pass to the palette. */
typedef struct zelvo_progress {
    /* The module's own numbers, as zelvo_progress_callback gets them. */
    unsigned done;
    unsigned total;
    zelvo_stage stage;
    /* How far the stage is: a row pass's rows done of the rectangle's rows;
       the palette's steps of the module's scale; 0 of 0 in the set-up. */
    unsigned stage_done;
    unsigned stage_total;
} zelvo_progress;

/* Called with each progress call of the module; a nonzero return asks to
 * stop, as with zelvo_progress_callback. `progress` is valid during the call
 * only. */
typedef int (*zelvo_stage_callback)(const zelvo_progress *progress, void *user);

/* Rows of the output image handed over by the row hook. */
typedef struct zelvo_rows {
    /* The first row's number and the rows in this call. A call with count
     * 0 voids the rows handed before it (see zelvo_hooks.rows). */
    unsigned first;
    unsigned count;
    /* Row `first`, column 0: width x channels bytes a row (the input's
     * channels, alpha as it came in), each row `stride` bytes after the one
     * before. The rows stay where they are and do not change until the run
     * ends, and after a successful run as long as the result lives (they are
     * zelvo_result_image's); after a call with count 0 they may change at
     * once. NULL when count is 0. */
    const unsigned char *pixels;
    size_t stride;
    /* With zelvo_hooks.indices set: each pixel's entry in `palette`, a byte
     * a pixel, `count` rows of width bytes one after another; valid during
     * the call only. NULL when the rows handed so far have more than 256
     * distinct colour (and alpha) entries, and in every later call too
     * until the rows start again from 0. */
    const unsigned char *indices;
    /* The entries of all rows handed so far, numbered in the order in which
     * they first appear (the numbering of zelvo_result_palette): entries of
     * earlier calls keep their numbers, new ones come at the end. Valid
     * during the call only; NULL (count 0) without indices. */
    const zelvo_color *palette;
    unsigned palette_count;
} zelvo_rows;

/* Called with rows of the output image; a nonzero return asks to stop the
 * run, as a progress callback's does. `rows` is valid during the call only. */
typedef int (*zelvo_rows_callback)(const zelvo_rows *rows, void *user);

typedef struct zelvo_hooks {
    /* sizeof(zelvo_hooks) as the caller was compiled: members beyond it are
       taken as 0, so that a program built against this header keeps working
       with a library that has added members. */
    size_t size;
    /* The progress by stage; NULL: none. Called as well as
       zelvo_options.progress when both are given. */
    zelvo_stage_callback progress;
    void *progress_user;
    /* The row hook; NULL: none. It is handed every row of the image (all
     * columns, also the rows and columns outside the rectangle) in order
     * from row 0, each once, as soon as the row is final: the rows above
     * the rectangle before the module starts, each row of the rectangle
     * once the module has written it (during the output pass), the rows
     * below it after the module ends; a run that leaves the image unchanged
     * hands the rectangle's rows over after the module ends too. When a successful zelvo_reduce_hooked
     * returns, every row has been handed over since the last call with count
     * 0. Such a call comes, before anything is written over the rows, when
     * the module writes a row already handed over (which no run of the
     * Zelvo Color module does) and when the run fails or is cancelled after
     * rows were handed: the caller must stop reading those rows before it
     * returns. After such a call in a run that goes on, the rows come again
     * from row 0 once the module has ended. */
    zelvo_rows_callback rows;
    void *rows_user;
    /* Nonzero: the rows are handed over with their palette numbers
       (zelvo_rows.indices and .palette), numbered as they come. */
    int indices;
} zelvo_hooks;

/* zelvo_reduce with hooks: the same run, checks, result and errors.
 *   hooks  NULL, or its callbacks, each called on the calling thread.
 * The input is copied before the module's first call and not read again:
 * from the first call of any callback on, the caller may release or change
 * it. A callback must not call zelvo_reduce or zelvo_reduce_hooked on the
 * same thread.
 * Errors: those of zelvo_reduce, and ZELVO_INVALID_ARGUMENT for a hooks
 * record whose size is smaller than its `size` member. */
ZELVO_EXPORT zelvo_status zelvo_reduce_hooked(const zelvo_module *module,
                                              const zelvo_settings *settings,
                                              const zelvo_image *image,
                                              const zelvo_options *options,
                                              const zelvo_hooks *hooks, zelvo_result **result,
                                              zelvo_error *error);

#ifdef __cplusplus
}
#endif

#endif /* ZELVOCOLOR_H */
