// Makes the help page that ships beside the module: a copy of the page in
// which every picture it shows (src="NAME.png", relative to the page) is
// carried inside as a data: address, so that the page is one file that can
// be copied with the plug-in and opens without its folder of pictures.
//   inline-pictures PAGE.html OUTPUT.html
// Fails, writing nothing, when a picture is missing, is not a PNG file, or
// is named by an address with a scheme (the page must need nothing outside).
// Built and run on the build machine, in every tree.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool readFile(const std::string& path, std::string* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    *bytes = content.str();
    return bool(file) || file.eof();
}

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        const unsigned word = unsigned(uint8_t(bytes[i])) << 16 |
                              (left > 1 ? unsigned(uint8_t(bytes[i + 1])) << 8 : 0u) |
                              (left > 2 ? unsigned(uint8_t(bytes[i + 2])) : 0u);
        text += digits[word >> 18 & 63];
        text += digits[word >> 12 & 63];
        text += left > 1 ? digits[word >> 6 & 63] : '=';
        text += left > 2 ? digits[word & 63] : '=';
    }
    return text;
}

bool isPng(const std::string& bytes) { return bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PAGE.html OUTPUT.html\n", argv[0]);
        return 1;
    }
    const std::string pagePath = argv[1];
    std::string page;
    if (!readFile(pagePath, &page)) {
        std::fprintf(stderr, "cannot read %s\n", pagePath.c_str());
        return 1;
    }
    const size_t slash = pagePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : pagePath.substr(0, slash + 1);
    const std::string marker = "src=\"";
    std::string out;
    size_t done = 0;
    int pictures = 0;
    for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, done)) {
        const size_t start = at + marker.size();
        const size_t end = page.find('"', start);
        if (end == std::string::npos) {
            std::fprintf(stderr, "%s: an src without its closing quote\n", pagePath.c_str());
            return 1;
        }
        const std::string name = page.substr(start, end - start);
        if (name.find(':') != std::string::npos) {
            std::fprintf(stderr, "%s: %s is not a file beside the page\n", pagePath.c_str(),
                         name.c_str());
            return 1;
        }
        std::string picture;
        if (!readFile(folder + name, &picture) || !isPng(picture)) {
            std::fprintf(stderr, "%s: %s is missing or not a PNG file\n", pagePath.c_str(),
                         (folder + name).c_str());
            return 1;
        }
        out.append(page, done, start - done);
        out += "data:image/png;base64," + base64(picture);
        done = end;
        ++pictures;
    }
    out.append(page, done, std::string::npos);
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out;
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    std::printf("%s: %d pictures carried inside\n", argv[2], pictures);
    return 0;
}
