#!/usr/bin/env bash
# Checks of what the built module holds:
#
#   check_module.sh test-machinery MODULE.so [DLL...]
#     No test machinery in what ships: none of the names below in the native
#     module's symbols (nm) or anywhere in its bytes (strings, which reads the
#     debug information of a RelWithDebInfo build too), nor in the bytes of
#     the given Windows modules (stripped: strings only) and of those in
#     $ZELVO_WINDOWS_BUILD and $ZELVO_WINDOWS64_BUILD when these are set. DLLs
#     that do not exist are left out with a note.
#
#   check_module.sh module-state MODULE.so
#     No writable module-wide data of our own: every data symbol (nm types
#     d, D, b, B, and u, v, V for unique and weak objects) that stays writable
#     once the module is loaded (outside the GNU_RELRO segment, which the
#     loader makes read-only after relocation) or that is thread-local must be
#     one of the allowed ones below.
#
# Prints what it finds; exits 1 when it finds anything, 2 on a usage error.
set -euo pipefail

# Names of test controls: the plug-in's functions that only tests call, the
# native stand-in's test controls (tests/platform/Testing.h, DialogTesting.h)
# and the dialog manager's former hooks, and the test sources themselves.
machinery_names=(
    nearestPaletteEntry progressBaseValue conditioningCacheBytes
    nativeDialogUserPresent nativeDialogUserActs nativeDialogRequested nativeHelpRequested
    nativeDesktop NativeDesktop
    resetTestState shownMessageBoxes ShownMessageBox setMessageBoxAnswer failGlobalAllocation
    globalAllocationCount liveGlobalBlocks lockBalance liveGlobalBytes peakGlobalBytes
    openedDialogs helpRequests HelpRequest setDialogUser setScreenSize setCaptionButtonWidth
    setModulePath typeInto pressEscape createTopWindow createBareDialog destroyTestWindow
    InstrumentedWin32 DialogTesting RecordingHost
)

# Writable data the module may have, demangled as nm -C prints it, and why.
allowed_state=(
    # The module handle, set once when the module is loaded and only read after.
    "moduleInstance"
    # The native stand-in for the system's own process state, which on Windows
    # lives in kernel32 and user32 and is shared by every module of a process:
    # the heap's live blocks and the message sink (taken under a lock), and the
    # dialog manager's windows and desktop.
    "(anonymous namespace)::platformState()::state"
    "platform::(anonymous namespace)::liveWindows()::windows"
    "platform::desktopWindow()::desktop"
    # The toolchain's own: the module's identity for atexit (__dso_handle), the
    # end of the transactional-memory clone table (__TMC_END__), the "already
    # run" flag of the finaliser that crtstuff adds (completed.0), and the
    # relocated pointer to the exception personality routine.
    "__dso_handle" "__TMC_END__" "completed.0" "DW.ref.__gxx_personality_v0"
    # Linker markers, not storage.
    "__bss_start" "_edata" "_end"
)
# A guard variable of a function-local static ("guard variable for X") is
# written once, when X is first made: it is allowed exactly when X is.

usage() {
    echo "usage: $0 test-machinery MODULE.so [DLL...] | module-state MODULE.so" >&2
    exit 2
}

[ $# -ge 2 ] || usage
mode=$1 module=$2
shift 2
[ -f "$module" ] || { echo "no module at $module" >&2; exit 2; }
for tool in nm strings readelf; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (binutils)" >&2; exit 2; }
done

found=0

# The names of the list found in one file's bytes, one a line.
names_in_bytes() {
    local file=$1 name
    local text
    text=$(strings -a "$file")
    for name in "${machinery_names[@]}"; do
        if grep -qF -- "$name" <<<"$text"; then echo "$name"; fi
    done
}

check_machinery() {
    local name symbols
    symbols=$(nm -C "$module" 2>/dev/null || true)
    for name in "${machinery_names[@]}"; do
        while IFS= read -r line; do
            [ -n "$line" ] || continue
            echo "$module: symbol: $line"
            found=1
        done < <(grep -F -- "$name" <<<"$symbols" || true)
    done
    while IFS= read -r name; do
        [ -n "$name" ] || continue
        echo "$module: bytes hold \"$name\""
        found=1
    done < <(names_in_bytes "$module")
    local dll variable
    local -a dlls=("$@")
    for variable in ZELVO_WINDOWS_BUILD ZELVO_WINDOWS64_BUILD; do
        [ -n "${!variable:-}" ] && dlls+=("${!variable}/ZelvoColor.8bf")
    done
    [ ${#dlls[@]} -gt 0 ] || echo "note: no Windows modules given"
    local -A seen=()
    for dll in "${dlls[@]}"; do
        [ -z "${seen[$dll]:-}" ] || continue
        seen[$dll]=1
        if [ ! -f "$dll" ]; then
            echo "note: no Windows module at $dll, left out"
            continue
        fi
        while IFS= read -r name; do
            [ -n "$name" ] || continue
            echo "$dll: bytes hold \"$name\""
            found=1
        done < <(names_in_bytes "$dll")
    done
}

is_allowed() {
    local name=$1 allowed
    case "$name" in
        "guard variable for "*) name=${name#guard variable for } ;;
    esac
    for allowed in "${allowed_state[@]}"; do
        [ "$name" = "$allowed" ] && return 0
    done
    return 1
}

check_state() {
    # The read-only-after-relocation range, from the program headers.
    local relro_start=0 relro_end=0
    read -r relro_start relro_size < <(readelf -lW "$module" |
        awk '$1 == "GNU_RELRO" { print $3, $6 }') || true
    if [ -n "${relro_start:-}" ] && [ "${relro_start:-0}" != 0 ]; then
        relro_end=$(( relro_start + relro_size ))
        relro_start=$(( relro_start ))
    else
        echo "note: $module has no GNU_RELRO segment: all its data counts as writable"
        relro_start=0 relro_end=0
    fi
    # Name|Value|Class|Type|Size|Line|Section, demangled.
    local line name value class section address
    while IFS='|' read -r name value class _ _ _ section; do
        name=$(sed -e 's/^ *//' -e 's/ *$//' <<<"$name")
        class=${class// /}
        section=${section// /}
        case "$class" in d|D|b|B|u|v|V) ;; *) continue ;; esac
        address=$(( 16#${value// /} ))
        case "$section" in
            .tdata|.tbss) ;;  # thread-local: per thread, but still module-wide
            *)
                if [ "$address" -ge "$relro_start" ] && [ "$address" -lt "$relro_end" ]; then
                    continue
                fi
                ;;
        esac
        if ! is_allowed "$name"; then
            echo "$module: writable module data: $name ($class in $section)"
            found=1
        fi
    done < <(nm -C -f sysv --defined-only "$module" | grep '|')
}

case "$mode" in
    test-machinery) check_machinery "$@" ;;
    module-state) [ $# -eq 0 ] || usage; check_state ;;
    *) usage ;;
esac

if [ "$found" -ne 0 ]; then
    echo "FAIL: $mode check of $module"
    exit 1
fi
echo "ok: $mode check of $module"
