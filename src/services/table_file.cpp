// table_file.cpp: the table splitter (see table_file.h). One walk over the bytes with the quote
// states; every comma outside quotes closes a field, so empty fields between commas count too.
#include "services/table_file.h"

#include "core/text_bytes.h"

namespace {

struct TableWalk {
  const uint8_t* data;
  std::vector<std::string>* elements;
  size_t start = 0;           // first byte of the current field
  bool inQuotes = false;      // inside "..."
  bool inApostrophes = false; // inside '...'
  bool fieldStarted = false;  // a byte other than a blank was seen in the field
  bool lineBlank = true;      // nothing but blanks on the line so far
  bool fieldPending = false;  // a comma closed a field on this line

  void Store(size_t end) {
    const char* field = reinterpret_cast<const char*>(data + start);
    const size_t length = end > start ? end - start : 0;
    elements->emplace_back(field, FitSjisText(field, length, kTableFieldMax));
  }

  void EndLine(size_t end) {
    if (fieldPending) Store(end);
    fieldPending = false;
    if (!lineBlank) elements->emplace_back(1, '\r');
    inQuotes = false;
    fieldStarted = false;
    lineBlank = true;
  }
};

}  // namespace

void SplitTable(const uint8_t* data, size_t size, std::vector<std::string>* elements) {
  elements->clear();
  TableWalk walk{data, elements};
  size_t i = 0;
  while (i < size) {
    const uint8_t byte = data[i];
    if (byte == '\r' || byte == '\n') {
      walk.EndLine(i);
      i += byte == '\r' && i + 1 < size && data[i + 1] == '\n' ? 2 : 1;
      walk.start = i;
      continue;
    }
    if (byte == ',' && !walk.inQuotes && !walk.inApostrophes) {
      walk.Store(i);
      walk.fieldPending = true;
      walk.fieldStarted = false;
      walk.start = ++i;
      continue;
    }
    if ((byte == ' ' || byte == '\t') && !walk.fieldStarted) {
      walk.start = ++i;
      continue;
    }
    walk.fieldStarted = true;
    walk.lineBlank = false;
    if (byte == '"') walk.inQuotes = !walk.inQuotes;
    if (byte == '\'') walk.inApostrophes = !walk.inApostrophes;
    // A double-byte character is one character: its second byte is not looked at (it may be a
    // quote's or a blank's code). A lead byte before a line end or a comma stands alone.
    i += IsSjisLeadByte(byte) && i + 1 < size && data[i + 1] >= 0x40 ? 2 : 1;
  }
}
