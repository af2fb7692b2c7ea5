#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "reports/app_list_fields.h"
#include "scanner/app_record.h"

namespace pivra {

// Text for the inside of a JSON string: invalid UTF-8 becomes U+FFFD; then backslash and
// double quote are escaped, a line feed becomes \n, a carriage return is dropped, and every
// other character below U+0020 becomes \u00xx. Everything else is copied as UTF-8.
std::string JsonEscape(std::string_view utf8);

// The text a JSON reader gets back from a string written with JsonEscape(utf8).
std::string JsonReadBack(std::string_view utf8);

// The byte-order mark, then "[", one object per record in list order, "]". 28 keys per
// object, 29 with the launch-agent option on. False if the stream failed.
bool WriteAppListJson(std::ostream& out, const RecordList& records, const AppListOptions& options);

}  // namespace pivra
