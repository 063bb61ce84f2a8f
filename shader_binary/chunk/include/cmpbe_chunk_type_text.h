/* The one-line text of a TYPE chunk that type metadata carries: a nested, parenthesised list of
 * "key = value" items whose keys and value names carry the prefix "qvb2_", for example
 *   qvb2_type(qvb2_tpar(qvb2_array_size = 8, qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, ...))))
 * Keys are the field names of the field table; named enumerations write their names in lower case, flag sets
 * are hexadecimal, strings are "@" and their bytes, booleans "true" or "false". Every field of a group is an item,
 * and an item stands between its separators even when it is empty (an absent instance name, a member list of no
 * members). C++ only: the text is appended to a std::string. */
#ifndef CMPBE_CHUNK_TYPE_TEXT_H
#define CMPBE_CHUNK_TYPE_TEXT_H

#include "cmpbe_chunk.h"

#include <cstdint>
#include <string>

/* Token texts by index: 0 to 11 name the token kinds of the metadata parser ("INVALID:eof" ...), 13 is "=", 14 is
 * ",", 192 to 246 the keys and value names; every other entry has no text (NULL). */
#define CMPBE_TYPE_TEXT_TOKEN_COUNT 247u
#define CMPBE_TYPE_TEXT_TOKEN_EQUALS 13u
#define CMPBE_TYPE_TEXT_TOKEN_COMMA 14u
extern "C" const char *const cmpbe_type_text_tokens[CMPBE_TYPE_TEXT_TOKEN_COUNT];

/* Appends the text of type; a NULL type appends nothing. 1 (the appends cannot fail). Exported by libvesk. */
extern "C" int cmpbe_chunk_export_TYPE_local(std::string &text, const cmpbe_chunk_TYPE *type);

/* The pieces, each appending and returning 1. */
/* value with "%llu", or "0x%llx" when hex is set. */
int cmpbe_type_text_put_number(std::string &text, uint64_t value, bool hex);
/* The text of token index (nothing for an index without text), then suffix when it is not NULL. */
int cmpbe_type_text_put_token(std::string &text, uint32_t index, const char *suffix);
/* The separator between two items: "," and a space. */
int cmpbe_type_text_put_separated(std::string &text);
/* One structure or block member: "qvb2_tpse(qvb2_name = @name, ..., <its type>)"; nothing for NULL. */
int cmpbe_type_text_put_TPSE(std::string &text, const cmpbe_chunk_TPSE *member);

#endif /* CMPBE_CHUNK_TYPE_TEXT_H */
