#include <string>

#include <gtest/gtest.h>

#include "platform/downloads/download_name.h"

using brindal::platform::plain_download_name;

TEST(DownloadName, OffersOnePlainFileName) {
    const std::string long_stem(300, 'a');
    const std::string long_accented = std::string(199, 'b') + "\xC3\xA9" + "z";  // the é straddles byte 200
    const struct {
        std::string suggested;
        std::string expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"notes v2 (final).tar.gz", "notes v2 (final).tar.gz"},
        {"Résumé – 2026.pdf", "Résumé – 2026.pdf"},
        // Folders of either kind of system, and climbing out of them.
        {"../report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\Windows\\evil.exe", "evil.exe"},
        {"folder/", "download"},
        {"a/b/../", "download"},
        // Hidden names and names of nothing.
        {".profile", "profile"},
        {"...config", "config"},
        {". . .x", "x"},
        {".", "download"},
        {"..", "download"},
        {"", "download"},
        {"   ", "download"},
        {"  spaced name.txt  ", "spaced name.txt"},
        // Control characters, and the marks that turn text around on screen.
        {"line\nbreak\r.txt", "linebreak.txt"},
        {"tab\there\x7f.txt", "tabhere.txt"},
        {"\x1b[31mred.txt", "[31mred.txt"},
        {"c1\xC2\x85"
         "control.txt",
         "c1control.txt"},
        {"invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoicefdp.exe"},
        {"iso\xE2\x81\xA6"
         "late\xE2\x81\xA9.txt",
         "isolate.txt"},
        {"\n.hidden", "hidden"},
        // Bytes that are not UTF-8 are left out.
        {"bad\xFF\xFE.bin", "bad.bin"},
        {"half\xC3.bin", "half.bin"},
        {"over\xC0\xAF"
         "long.bin",
         "overlong.bin"},
        {"surrogate\xED\xA0\x80.bin", "surrogate.bin"},
        // Long names keep their extension and whole characters.
        {long_stem + ".pdf", std::string(196, 'a') + ".pdf"},
        {long_stem, std::string(200, 'a')},
        {long_accented, std::string(199, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(plain_download_name(c.suggested), c.expected);
    }
}
