// table_file.h: comma-separated tables as the file commands read them. A table is split into
// fields and row markers in one pass: FileReadTable stores what it gives, FileInfo counts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest field kept (longer fields are cut at a character boundary).
constexpr size_t kTableFieldMax = 4095;

// Splits `data` (Shift-JIS text) into elements, in order:
// - a field ends at a comma outside double quotes and apostrophes (the quote marks stay part of
//   the text; blanks before a field's first other byte are dropped, blanks after are kept);
// - at a line end (CR LF, CR or LF) the field after the line's last comma is stored, then, for a
//   line with anything but blanks on it, the row marker: a text of one carriage return;
// - a line without a comma stores no field, only its row marker; text after the last line end
//   is not stored.
// Double quotes close at a line end; apostrophes carry over to the next line.
void SplitTable(const uint8_t* data, size_t size, std::vector<std::string>* elements);
