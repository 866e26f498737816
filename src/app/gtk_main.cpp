// webgame-shell on Linux.
#include "app/program.h"
#include "platform/gtk/gtk_platform.h"

int main(int argc, char** argv) {
    if (!wgs::GtkPlatform::openDisplay(&argc, &argv)) return 1;
    wgs::GtkPlatform platform;
    return wgs::runProgram(platform);
}
