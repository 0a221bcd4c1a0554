#include "main/startup.h"

// The installation kind marker, 255 (unknown) as built; packaging patches
// the byte with objcopy --update-section.
asm(".pushsection .bundle_type,\"\",@progbits\n.byte 255\n.popsection\n");

int main() {
    brindal::app::app_main();
}
