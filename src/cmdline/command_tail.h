// Cuts the command tail into the switch list: the file specification first,
// then one record per switch.
#ifndef VELT_CMDLINE_COMMAND_TAIL_H_
#define VELT_CMDLINE_COMMAND_TAIL_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace velt {

struct SwitchRecord {
  WholeText name;   // before the first "="; quoted characters keep bit 7
  WholeText value;  // after the first "=", bit 7 cleared
};

using SwitchList = std::vector<SwitchRecord>;

// Fills list (empty when the joined tail is empty) and returns the quote
// state at the end of the tail: 0, or 1 / 2 for an open single / double
// quote.
std::int16_t ParseCommandTail(std::string_view tail, SwitchList& list);

}  // namespace velt

#endif  // VELT_CMDLINE_COMMAND_TAIL_H_
