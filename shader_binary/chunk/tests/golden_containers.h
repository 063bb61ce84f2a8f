// One container per stage that together hold every tag, with the text of each composed by hand, line by line,
// from the text form's block and field lists. Shared by the golden tests and the C-source export tests.
#ifndef GOLDEN_CONTAINERS_H
#define GOLDEN_CONTAINERS_H

#include "chunk_test_support.h"

#include <string>
#include <vector>

namespace golden {

struct Container {
  const char *stage;
  cmpbe_chunk_QVB2 *root;
  // The text under ".qvb2"; blob lines hold "@N" for the reference number of the N-th blob written.
  std::string text;
};

// Built into the arena; the order is CCOM, CFRA, CVER, CTSC, CTSE, CGEO, CBLE.
std::vector<Container> containers(chunktest::Arena &arena);

// The tags a tree holds, nested ones included.
void collectTags(uint32_t id, const void *record, std::vector<bool> &seen);

} // namespace golden

#endif // GOLDEN_CONTAINERS_H
