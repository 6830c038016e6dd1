// The header filter decides for whole fields: each row is a header, line by line, under a
// cut-header list, and which of its lines the copy keeps.
#include "output/header_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(HeaderFilter, KeepsOrDropsAFieldWithItsContinuationLines) {
  struct Case {
    std::vector<const char*> list;        // the cut-header entries, in file order
    std::vector<std::string_view> lines;  // the header, without line ends or the empty line
    std::string kept;                     // one mark a line: '+' kept, '-' dropped
    const char* why;
  };
  const Case cases[] = {
      {{}, {"Received: from a", "\tby b", " id c", "From: x"}, "---+",
       "no list: a folded Received: field goes whole, its tab and blank lines with it"},
      {{}, {"From: x", "Received: from a", " by b", "Date: 1 Jan 2000", " (JST)"}, "+--++",
       "no list: the line behind a dropped field's continuation lines is a field of its own"},
      {{}, {"RECEIVED: from y", "\tz", "received: from w", " v"}, "----",
       "no list: Received: in any case of its letters"},
      {{}, {"Received:from z", " cont", "Received: " , "\t"}, "++--",
       "no list: only \"Received: \" with its blank; a line of ten bytes, a line of a tab alone"},
      {{}, {" orphan", "\tmore", "From: x"}, "+++",
       "continuation lines with no field in front of them are kept"},
      {{}, {"Received: a", "garbage without a colon", " c"}, "-++",
       "any line that does not begin with a blank or a tab begins a field"},
      {{"!X-", "!Received:"},
       {"Received: a", " b", "X-Mailer: m", "\tn", "From: x", " y", "x-other: 1"}, "----++-",
       "exclusion entries: the dropped fields' continuation lines go, the kept field's stay"},
      {{"!Received:"}, {"Received: a", " b", "Subject: s", " more"}, "--++",
       "an exclusion entry alone keeps every other field whole"},
      {{"From:", "subject:"},
       {"From: x", "\tcont", "To: y", " cont", "Subject: s", " more", "Received: r", " r2"},
       "++--++--", "output entries: a kept Subject: keeps its continuation lines"},
      {{"X-Keep:", "!X-"}, {"X-Keep: 1", " k", "X-Other: 2", " o", "From: a", "\tf"}, "++--++",
       "both kinds: the first entry that matches decides for the field"},
      {{"!"}, {" orphan", "From: a", " b", "To: c"}, "+---",
       "a lone \"!\" drops every field, the continuation lines with them"},
      {{"From:", "!"}, {"From: a", " b", "To: c", "\td"}, "++--",
       "a lone \"!\" behind an output entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<const char*> list = c.list;
    list.push_back(nullptr);
    HeaderFilter filter;
    std::string kept;
    for (const std::string_view line : c.lines) {
      kept += header_filter_keeps(filter, list.data(), line) ? '+' : '-';
    }
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
