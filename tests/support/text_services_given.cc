// The tests run with the host's converters and console lent to the text helpers, as a run has
// them from its start (platform_start).
#include "platform/text_services.h"

namespace {

const bool given = (give_text_services(), true);

}  // namespace
