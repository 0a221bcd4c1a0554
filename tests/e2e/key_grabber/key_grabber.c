/* Holds Control+Shift+Space on the root window until it is killed, as a
 * program that took the shortcut first would. Prints "grabbed" once the X
 * server has granted the grab; exits 1 when another client holds it. */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <unistd.h>

static int refused;

static int on_error(Display *display, XErrorEvent *error) {
    (void)display;
    if (error->error_code == BadAccess) refused = 1;
    return 0;
}

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(on_error);
    XGrabKey(display, XKeysymToKeycode(display, XK_space), ControlMask | ShiftMask,
             DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (refused) {
        fprintf(stderr, "Control+Shift+Space is already grabbed\n");
        return 1;
    }
    printf("grabbed\n");
    fflush(stdout);
    for (;;) pause();
}
