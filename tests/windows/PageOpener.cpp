// Stands in for the web browser of the Wine prefix in which the dialog tests
// run (tests/windows/wine_dialog.sh registers it as the program that opens
// .html files): it appends the file it was asked to open, one line, to the
// file that ZELVO_PAGE_RECORD names, and ends at once, so that nothing real
// opens and nothing stays behind.
//   zelvo-page-opener FILE
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* record = std::getenv("ZELVO_PAGE_RECORD");
    if (record == nullptr || argc != 2) return 1;
    FILE* file = std::fopen(record, "a");
    if (file == nullptr) return 1;
    std::fprintf(file, "%s\n", argv[1]);
    return std::fclose(file) == 0 ? 0 : 1;
}
