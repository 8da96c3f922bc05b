// Every target starts from the program's state after start-up.
#include "fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quavero::fuzz::start_up();
    return 0;
}
