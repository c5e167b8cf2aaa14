#include "host.h"
#include "flagmark.h"

int main(int argc, char** argv) {
    qwk::ignoreHostSignals();
    qwk::Host host = qwk::systemHost();
    return qwk::runFlagmark(host, qwk::joinArguments(argc, argv));
}
