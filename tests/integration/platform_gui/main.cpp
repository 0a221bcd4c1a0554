// GUI tests: the main thread is the GUI thread and GTK is set up before any test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/threads/main_thread.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (!GTEST_FLAG_GET(list_tests)) {
        if (!gtk_init_check(&argc, &argv)) {
            fprintf(stderr, "no display: run these tests through tests/tools/with-display.sh\n");
            return 1;
        }
        brindal::platform::set_main_thread();
        brindal::platform::set_loop_accepting(true);
    }
    return RUN_ALL_TESTS();
}
