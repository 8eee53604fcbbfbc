// The native side of the Windows comparison: the very driver that is
// cross-built as zelvo-win-host.exe, compiled for the build machine and run
// with ZelvoColor.so, so that both sides read the image and the parameters,
// and write the result, in exactly the same way.
#include "tests/windows/WindowsHarness.cpp"
