// Qt Quick Test entry: the same native types as the application, plus the test-only helpers.
#include "testsupport.h"

int main(int argc, char** argv)
{
    return runQuickTests(argc, argv, "thermowisp", QUICK_TEST_SOURCE_DIR);
}
