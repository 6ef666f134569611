// The negative-number repair on arbitrary text in the 64-byte reply buffer. The bytes behind the
// text's NUL are filled with a pattern, as a reused buffer would hold old bytes there.

#include "fuzzcheck.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    char before[SensorRules::kReplySize];
    std::memset(before, 0xA5, sizeof before);
    const std::size_t length = aSize < sizeof before - 1 ? aSize : sizeof before - 1;
    std::memcpy(before, aData, length);
    before[length] = '\0';

    char after[SensorRules::kReplySize];
    std::memcpy(after, before, sizeof after);
    SensorRules::fixNegative(after, sizeof after);
    FuzzCheck::checkRepair(before, after);
    return 0;
}
