// The desktop program. Arguments on the command line are ignored.
#include "app/ravelin_app.h"

int main(int argc, char** argv) {
    CRavelinApp app(argc, argv);
    return app.Run();
}
