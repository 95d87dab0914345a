#include "platform/foundation/Environment.h"

#include <cstdio>

int main(int argc, char** argv) {
    auto env = fnd::environment();
    std::printf("Morvaines+ starting (zone %s, locale %s)\n", fnd::currentTimeZoneName().c_str(),
                env->locale.c_str());
    return 0;
}
