// Generated names for pointers.

#include "cmpbe_name_table.h"

#include "cutils_cstr.h"

#include <cstring>

extern "C" {

// Gives pointers printable names, made on demand from a prefix and a running number. A request
// first consults the map, so a name set by the caller wins over a generated one; otherwise a new
// string is built in the pool and recorded, and later requests return that same string. The prefix
// and caller-supplied names are held by pointer, so they must stay valid as long as the table is
// used.
int cmpbe_name_table_init(cmpbe_name_table *table, cmpbe_mempool *pool, const char *prefix) {
  table->pool = pool;
  cutils_ptr_map_init(&table->names, pool, cmpbe_mempool_alloc_cb, nullptr);
  table->counter = 1;
  table->prefix = prefix;
  return 1;
}

const char *cmpbe_name_table_lookup(const cmpbe_name_table *table, const void *pointer) {
  void *name = nullptr;
  return cutils_ptr_map_get(&table->names, pointer, &name) == DRV_STATUS_OK ? static_cast<const char *>(name)
                                                                            : nullptr;
}

int cmpbe_name_table_set(cmpbe_name_table *table, const void *pointer, const char *name) {
  return cutils_ptr_map_insert(&table->names, pointer, const_cast<char *>(name)) == DRV_STATUS_OK ? 1 : 0;
}

const char *cmpbe_name_table_get(cmpbe_name_table *table, const void *pointer) {
  if (const char *name = cmpbe_name_table_lookup(table, pointer))
    return name;
  // The 16 spare bytes cover the longest int, 11 characters with its sign, and the NUL.
  size_t size = std::strlen(table->prefix) + 16;
  auto *name = static_cast<char *>(cmpbe_mempool_alloc(table->pool, size));
  if (!name)
    return nullptr;
  // With prefix "t", counter 1 gives "t001" and 1000 gives "t1000"; the width is a minimum.
  cutils_cstr_snprintf(name, size, "%s%03d", table->prefix, (int)table->counter);
  ++table->counter;
  return cmpbe_name_table_set(table, pointer, name) ? name : nullptr;
}

} // extern "C"
