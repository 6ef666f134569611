// Qt Quick Test entry for the fault tests on the real window: the application's native types,
// the shared test helpers, and the helpers of the fault tests.
#include "faultsupport.h"
#include "testsupport.h"

int main(int argc, char** argv)
{
    return runQuickTests(argc, argv, "thermowisp_fault", QUICK_TEST_SOURCE_DIR, registerFaultTypes);
}
