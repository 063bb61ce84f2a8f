// The golden containers exported as source at build time and compiled (export_fixtures_main.cpp writes them).
#ifndef EXPORT_FIXTURES_H
#define EXPORT_FIXTURES_H

#include "cmpbe_chunk.h"

struct ExportedFixture {
  const char *stage;
  const cmpbe_chunk_QVB2 *root;
};
extern const ExportedFixture exported_fixtures[7];

#endif // EXPORT_FIXTURES_H
