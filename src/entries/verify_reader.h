// Reads a listing written earlier back as stored CRCs.
#ifndef VELT_ENTRIES_VERIFY_READER_H_
#define VELT_ENTRIES_VERIFY_READER_H_

#include <string>

#include "entries/entry_list.h"
#include "entries/listing_line.h"
#include "platform/platform.h"

namespace velt {

// False at the end of VerifyFile without reading; otherwise reads the next
// line (at most 127 characters kept) into VerifyLine, parses it and returns
// whether it is a valid listing line.
bool ReadVerifyLine(TextChannel& VerifyFile, std::string& VerifyLine, ParseFields& fields);

// Reads VerifyFile to its end; every valid line becomes a stored entry.
void LoadVerifyFile(TextChannel& VerifyFile, EntryList& entries);

}  // namespace velt

#endif  // VELT_ENTRIES_VERIFY_READER_H_
