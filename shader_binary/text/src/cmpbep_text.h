// Helpers shared by the text writer and reader.
#ifndef CMPBEP_TEXT_H
#define CMPBEP_TEXT_H

#include "cmpbe_chunk_table.h"
#include "cmpbe_chunk_text.h"

#include <cstdint>

namespace cmpbep {

enum { kTextOk = 0, kTextNoMemory = 2, kTextMalformed = 3 };

// Formats the message, hands it to the error callback and returns status.
__attribute__((format(printf, 3, 4))) int textReport(cmpbe_chunk_text &state, int status, const char *format, ...);

// The name of a field in the text: "." and the member name.
class FieldName {
public:
  explicit FieldName(const char *name);
  const char *c_str() const { return text_; }

private:
  char text_[64];
};

// The table's enumeration name of a value; only called for values up to the enumeration's maximum.
inline const char *enumValueName(const cmpbe_chunk_enum &enumeration, uint32_t value) {
  return enumeration.value_names[value];
}

} // namespace cmpbep

#endif // CMPBEP_TEXT_H
