// Browser tests: GTK is set up on the main thread before any test; the
// display comes from tests/tools/with-display.sh.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (!GTEST_FLAG_GET(list_tests)) {
        // No settings daemon to reach for proxies or anything else.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        if (!gtk_init_check(&argc, &argv)) {
            std::fprintf(stderr, "no display: run these tests through tests/tools/with-display.sh\n");
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
