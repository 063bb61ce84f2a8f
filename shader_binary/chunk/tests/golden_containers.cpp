/*
 * Builds one container for each of the seven stages, each as a record tree in memory paired with
 * the text expected for it. Builder takes zeroed records from the caller's Arena, while Lines
 * composes the text by opening and closing named blocks. The small helpers come in pairs, one
 * filling records and one adding the matching lines, so a change to one side needs the same change
 * on the other. Nothing derives the text from the tree; both are written by hand. collectTags is
 * separate: it walks a finished tree through the field table and marks the tags that occur.
 */
#include "golden_containers.h"

#include "cmpbep_chunk_fields.h"

#include <cstring>

using namespace chunktest;

namespace golden {

namespace {

// Lines of the text form, composed by hand: a stack of block names, start/stop lines, field lines.
class Lines {
public:
  // Opens the root block, which text() closes, so callers close only the blocks they open
  // themselves.
  explicit Lines(const std::string &root) { open(root); }
  // The name joins the path before the line is printed: opening ".vehw" inside ".qvb2" gives
  // ".qvb2.vehw start".
  Lines &open(const std::string &name) {
    path_.push_back(name);
    out_ += path() + " start\n";
    return *this;
  }
  // The stop line is printed before the name is removed, so it carries the same path as the start
  // line.
  Lines &close() {
    out_ += path() + " stop\n";
    path_.pop_back();
    return *this;
  }
  // A field does not stay on the path; its name is only appended for this line, as in
  // ".qvb2.version 22".
  Lines &field(const std::string &name, const std::string &value) {
    out_ += path() + name + " " + value + "\n";
    return *this;
  }
  // Numbers are printed as unsigned decimals. Callers pass a negative value as the text of its
  // 32-bit pattern.
  Lines &field(const std::string &name, uint32_t value) { return field(name, std::to_string(value)); }
  // A string is a block of its own, with the value on a line between start and stop that repeats
  // the block's path.
  Lines &string(const std::string &name, const std::string &value) {
    open(name);
    out_ += path() + " " + value + "\n";
    return close();
  }
  // Blobs are numbered from 0 in the order of these calls, across the whole text. In the compute
  // container .dbug becomes "4 @0", .objc "8 @1" and .d3ds "4 @2".
  Lines &blob(const std::string &name, uint32_t size) {
    open(name);
    out_ += path() + " " + std::to_string(size) + " @" + std::to_string(blobs_++) + "\n";
    return close();
  }
  // Call it once, with just the root block open: it closes a single block and returns everything
  // collected.
  std::string text() {
    close();
    return out_;
  }

private:
  // The names bring their own leading dots, so they are joined without a separator.
  std::string path() const {
    std::string p;
    for (const std::string &name : path_)
      p += name;
    return p;
  }
  std::vector<std::string> path_;
  std::string out_;
  uint32_t blobs_ = 0;
};

// Makes the records of the trees in an Arena, which owns them, so a tree must not outlive that
// arena. Counts and their arrays are set separately by the callers, who have to keep them in step.
class Builder {
public:
  explicit Builder(Arena &arena) : arena_(arena) {}
  // Zeroing is needed because Arena fills its blocks with 0xA5. It makes each pointer not set
  // later NULL and each count 0, which the expected texts rely on.
  template <class T> T *make() {
    T *record = static_cast<T *>(arena_.alloc(sizeof(T)));
    std::memset(record, 0, sizeof(T));
    return record;
  }
  template <class T> T *array(uint32_t count) {
    T *records = static_cast<T *>(arena_.alloc(count * sizeof(T)));
    std::memset(records, 0, count * sizeof(T));
    return records;
  }
  // The size leaves out the NUL, but the NUL is copied too: "main" has size 4 and takes 5 bytes.
  cmpbe_chunk_STRI string(const char *text) {
    uint32_t size = (uint32_t)std::strlen(text);
    auto *data = static_cast<uint8_t *>(arena_.alloc(size + 1));
    std::memcpy(data, text, size + 1);
    return {size, data};
  }
  // For members held by pointer, where NULL means absent; string() serves those embedded in their
  // record.
  cmpbe_chunk_STRI *optionalString(const char *text) {
    auto *s = make<cmpbe_chunk_STRI>();
    *s = string(text);
    return s;
  }
  // n bytes 1, 2, 3, ... from start.
  template <class Blob> Blob blob(uint32_t size, uint8_t start) {
    // Start 0x10 with size 4 gives 10 11 12 13. The sizes used here are multiples of 4, so padding
    // would not change them.
    auto *data = static_cast<uint8_t *>(arena_.alloc(size));
    for (uint32_t i = 0; i < size; ++i)
      data[i] = (uint8_t)(start + i);
    return {size, data};
  }
  // Only type, vector size and scalar size vary; the other values are fixed here and repeated in
  // scalarLines. The stride depends on the vector size alone: 4 components give 16, even for
  // 16-bit scalars.
  cmpbe_chunk_TPGE *scalar(cmpbe_chunk_TPGE_scalar_type type, uint8_t vector, cmpbe_chunk_TPGE_scalar_size size) {
    auto *t = make<cmpbe_chunk_TPGE>();
    t->scalar_type = type;
    t->vector_size = vector;
    t->scalar_size = size;
    t->precision = CMPBE_TPGE_PRECISION_MEDIUMP;
    t->stride = 4u * vector;
    t->aux_qualifier = (cmpbe_chunk_TPGE_aux_qualifier)63;
    t->component = 1;
    return t;
  }
  // Everything besides name and type stays zero, which is what plainSymbolLines prints. The TYPE
  // is copied, so the caller may reuse its variable, but the kind record it points to is shared.
  cmpbe_chunk_SYMB symbol(const char *name, cmpbe_chunk_TYPE type) {
    cmpbe_chunk_SYMB s{};
    s.name = string(name);
    s.type = type;
    return s;
  }

private:
  Arena &arena_;
};

// The lines of a TPGE made by Builder::scalar.
void scalarLines(Lines &t, const std::string &name, const char *type, uint32_t vector, const char *size) {
  // The type and size arrive as printed names and must match the enumerators given to scalar(),
  // such as "32" for CMPBE_TPGE_SCALAR_SIZE_32. The aux qualifier is expected as a number, unlike
  // the named precision.
  t.open(name)
      .field(".scalar_type", type)
      .field(".vector_size", vector)
      .field(".scalar_size", size)
      .field(".precision", "MEDIUMP")
      .field(".stride", 4 * vector)
      .field(".aux_qualifier", 63)
      .field(".component", 1)
      .close();
}

// A symbol without relocations, fixed points or initialiser; its type's lines come from the caller.
template <class TypeLines> void plainSymbolLines(Lines &t, const char *name, TypeLines typeLines) {
  t.open(".symb")
      .string(".name", name)
      .field(".flags", 0)
      .field(".semantics", "NONE")
      .field(".address", 0)
      .field(".binding", 0)
      .field(".location", 0)
      .open(".type");
  // Runs with .type open and must leave it open; the next statement closes it.
  typeLines(t);
  // The three counts are printed although they are 0, while their arrays and the missing
  // initialiser add no lines.
  t.close().field(".nof_rloc", 0).field(".nof_relo", 0).field(".nof_fixp", 0).close();
}

// An empty table still prints its block and count, because the table is embedded in its parent and
// cannot be absent.
void emptySymbolsLines(Lines &t, const char *name) { t.open(name).field(".count", 0).close(); }

// The smallest executable: everything zero but its code, 4 bytes.
cmpbe_chunk_EBIN *smallExecutable(Builder &b, cmpbe_chunk_SVTX *svtx) {
  // svtx may be null. The lines given to smallExecutableLines must then be empty, as an absent
  // member is not printed.
  auto *e = b.make<cmpbe_chunk_EBIN>();
  e->svtx = svtx;
  e->objc = b.blob<cmpbe_chunk_OBJC>(4, 0x40);
  return e;
}

// The caller's lines go between .fsha and .objc, where the .svtx block belongs, and must close
// every block they open.
template <class SvtxLines> void smallExecutableLines(Lines &t, SvtxLines svtxLines) {
  t.open(".ebin")
      .field(".rt_num", 0)
      .field(".aux_idx", 0)
      .field(".nof_rloc", 0)
      .field(".nof_epta", 0)
      .field(".data_section_offset", 0)
      .open(".fsha")
      .field(".tls_size", 0)
      .field(".offset", 0)
      .field(".nof_reg", 0)
      .field(".nof_rmu", 0)
      .field(".flags", 0)
      .field(".variant", 0)
      .close();
  svtxLines(t);
  t.blob(".objc", 4).close();
}

// The common block of a stage with one small executable and nothing else.
void smallCommon(Builder &b, cmpbe_chunk_CMMN &c, cmpbe_chunk_VELA_lang lang, cmpbe_chunk_SVTX *svtx) {
  // Fills the block in place, since it is embedded in its stage. The stage must be zeroed already,
  // because the symbol tables and buffers are not touched.
  c.vela.lang = lang;
  c.nof_ebin = 1;
  c.ebin = smallExecutable(b, svtx);
}

template <class SvtxLines> void smallCommonLines(Lines &t, const char *lang, SvtxLines svtxLines) {
  t.open(".cmmn").open(".vela").field(".lang", lang).close();
  // The order of these names is the order of the tables in the text, so it cannot be rearranged
  // freely.
  for (const char *name : {".sinp", ".sout", ".suni", ".simg", ".ssmp", ".s3bo"})
    emptySymbolsLines(t, name);
  // The buffer table prints like an empty symbol table, and .nof_ebin comes right before the one
  // executable.
  t.open(".ubuf").field(".count", 0).close().field(".nof_ebin", 1);
  smallExecutableLines(t, svtxLines);
  t.close();
}

// Gives the part common to all containers; each caller then attaches its own stage, and only one
// of them.
cmpbe_chunk_QVB2 *root(Builder &b, cmpbe_chunk_VEHW_core core, int32_t major, int32_t minor) {
  auto *r = b.make<cmpbe_chunk_QVB2>();
  r->version = 22;
  r->vehw = {core, major, minor};
  return r;
}

// Major and minor are passed as text because the text form shows a negative revision as unsigned:
// -1 is 4294967295 and -2 is 4294967294.
void rootLines(Lines &t, const char *core, const char *major, const char *minor) {
  t.field(".version", 22).open(".vehw").field(".core", core).field(".major", major).field(".minor", minor).close();
}

// ---- CCOM: symbols of every type kind, every executable part, kernel, source, D3D data and variants ----------

Container compute(Builder &b) {
  cmpbe_chunk_QVB2 *r = root(b, CMPBE_VEHW_CORE_TZIX, -1, 7);
  auto *stage = b.make<cmpbe_chunk_CCOM>();
  r->ccom = stage;
  cmpbe_chunk_CMMN &c = stage->cmmn;
  c.vela.lang = CMPBE_VELA_LANG_OPENCL2;

  // One variable serves for several symbols in turn. It is reset before each new kind, since a
  // TYPE may have only one of its pointers set and the previous one would otherwise remain.
  cmpbe_chunk_TYPE t{};
  t.tppr = b.make<cmpbe_chunk_TPPR>();
  t.tppr->scalar_size = CMPBE_TPGE_SCALAR_SIZE_64;
  c.sinp = {1, b.array<cmpbe_chunk_SYMB>(1)};
  c.sinp.symb[0] = b.symbol("p", t);
  t = {};
  t.tppw = b.make<cmpbe_chunk_TPPW>();
  t.tppw->scalar_size = CMPBE_TPGE_SCALAR_SIZE_8;
  c.sout = {1, b.array<cmpbe_chunk_SYMB>(1)};
  c.sout.symb[0] = b.symbol("w", t);

  // A structure of an array of vectors and a matrix, with every per-symbol array and an initialiser.
  auto *members = b.array<cmpbe_chunk_TPSE>(2);
  // The offset of this member is left at 0 and still appears in the text as ".offset 0".
  members[0].name = b.string("a");
  members[0].flags = (cmpbe_chunk_symbol_flags)1;
  members[0].location = 5;
  members[0].semantics = 9;
  members[0].type.tpar = b.make<cmpbe_chunk_TPAR>();
  members[0].type.tpar->array_size = 4;
  // The element type is a TYPE again, so the scalar hangs off its tpge pointer. Compare the matrix
  // below, whose column type is a TPGE held by value.
  members[0].type.tpar->element_type.tpge = b.scalar(CMPBE_TPGE_SCALAR_TYPE_FLOAT, 4, CMPBE_TPGE_SCALAR_SIZE_32);
  members[1].name = b.string("b");
  // The offset follows from the first member: 4 elements with a stride of 16 take 64 bytes. Adding
  // 2 columns with a major stride of 16 gives the structure's stride of 96.
  members[1].offset = 64;
  members[1].location = 6;
  members[1].type.tpma = b.make<cmpbe_chunk_TPMA>();
  members[1].type.tpma->nof_columns = 2;
  members[1].type.tpma->is_row_major = 1;
  members[1].type.tpma->major_stride = 16;
  // The column type is embedded, so the record made by scalar() is copied; the arena still owns
  // the one it was copied from.
  members[1].type.tpma->column_type = *b.scalar(CMPBE_TPGE_SCALAR_TYPE_SINT, 2, CMPBE_TPGE_SCALAR_SIZE_16);
  t = {};
  t.tpst = b.make<cmpbe_chunk_TPST>();
  t.tpst->stride = 96;
  t.tpst->nof_members = 2;
  t.tpst->type_name = b.string("S");
  t.tpst->tpse = members;
  c.suni = {1, b.array<cmpbe_chunk_SYMB>(1)};
  cmpbe_chunk_SYMB &u = c.suni.symb[0];
  // This assignment replaces the whole symbol, so it must come before the individual fields below.
  u = b.symbol("u", t);
  u.flags = (cmpbe_chunk_symbol_flags)127;
  // Expected as the name NUM_WORK_GROUPS, while the flags above and the semantics of structure
  // members are expected as numbers.
  u.semantics = (cmpbe_chunk_SYMB_semantics)46;
  u.address = 16;
  u.binding = 1;
  u.location = 2;
  u.nof_rloc = 1;
  u.rloc = b.array<cmpbe_chunk_RLOC>(1);
  // The values follow the member order sym_idx, uni_offset, reg_offset, size. They all differ, so
  // a swapped pair would show in the text.
  u.rloc[0] = {1, 2, 3, 4};
  u.nof_relo = 1;
  u.relo = b.array<cmpbe_chunk_RELO>(1);
  u.relo[0] = {8, CMPBE_RELO_KIND_ABS32, 1};
  u.nof_fixp = 1;
  u.fixp = b.array<cmpbe_chunk_FIXP>(1);
  u.fixp[0] = {5, 6, 7, 1};
  u.sini = b.make<cmpbe_chunk_SINI>();
  u.sini->count = 2;
  u.sini->values = b.array<uint32_t>(2);
  u.sini->values[0] = 10;
  // The largest 32-bit value, which must be printed as unsigned.
  u.sini->values[1] = 4294967295u;

  t = {};
  t.tppo = b.make<cmpbe_chunk_TPPO>();
  t.tppo->scalar_size = CMPBE_TPGE_SCALAR_SIZE_32;
  t.tppo->address_space = CMPBE_TPPO_ADDRESS_SPACE_GLOBAL;
  // The pointed type is a full TYPE, so the text has a .pointed_type block around .tpqu.
  t.tppo->pointed_type.tpqu = b.make<cmpbe_chunk_TPQU>();
  t.tppo->pointed_type.tpqu->scalar_size = CMPBE_TPGE_SCALAR_SIZE_16;
  c.simg = {1, b.array<cmpbe_chunk_SYMB>(1)};
  c.simg.symb[0] = b.symbol("i", t);
  t = {};
  t.tpsa = b.make<cmpbe_chunk_TPSA>();
  t.tpsa->kind = 3;
  c.ssmp = {1, b.array<cmpbe_chunk_SYMB>(1)};
  c.ssmp.symb[0] = b.symbol("s", t);
  auto *blockMember = b.array<cmpbe_chunk_TPSE>(1);
  blockMember->name = b.string("m");
  blockMember->type.tpac = b.make<cmpbe_chunk_TPAC>();
  blockMember->type.tpac->offset = 12;
  t = {};
  t.tpib = b.make<cmpbe_chunk_TPIB>();
  t.tpib->layout = (cmpbe_chunk_TPIB_layout)5;
  t.tpib->kind = CMPBE_TPIB_KIND_STORAGE_BLOCK;
  t.tpib->stride = 4;
  t.tpib->nof_members = 1;
  t.tpib->tpse = blockMember;
  // Held by pointer, unlike the structure's type_name, which is embedded and therefore present in
  // every TPST.
  t.tpib->instance_name = b.optionalString("inst");
  c.s3bo = {1, b.array<cmpbe_chunk_SYMB>(1)};
  c.s3bo.symb[0] = b.symbol("bo", t);
  // The count must equal the number of sizes; the text repeats the .sizes line once for each of
  // them.
  c.ubuf.count = 2;
  c.ubuf.sizes = b.array<uint32_t>(2);
  c.ubuf.sizes[0] = 64;
  c.ubuf.sizes[1] = 128;

  c.nof_ebin = 1;
  // Both c.ebin and e point to the one executable, and everything set through e belongs to the
  // common block.
  cmpbe_chunk_EBIN *e = c.ebin = b.make<cmpbe_chunk_EBIN>();
  e->rt_num = 1;
  e->aux_idx = 2;
  e->nof_rloc = 1;
  e->rloc = b.array<cmpbe_chunk_RLOC>(1);
  e->rloc[0] = {9, 8, 7, 6};
  e->nof_epta = 1;
  e->epta = b.array<cmpbe_chunk_EPTA>(1);
  // Two name and offset pairs, left-hand side first.
  e->epta[0] = {b.string("l"), 4, b.string("r"), 8};
  e->data_section_offset = 4;
  // The first four values are the sizes and register counts; flags and variant are expected as
  // plain decimals.
  e->fsha = {1, 2, 3, 4, (cmpbe_chunk_FSHA_flags)838665727, (cmpbe_chunk_FSHA_variant)16383};
  e->entrypoint_name = b.optionalString("main");
  e->dbug = b.make<cmpbe_chunk_DBUG>();
  *e->dbug = b.blob<cmpbe_chunk_DBUG>(4, 0x10);
  // The relocations have a count of their own here, separate from the nof_rloc of the executable.
  e->grel = b.make<cmpbe_chunk_GREL>();
  e->grel->nof_global_relo = 1;
  e->grel->relo = b.array<cmpbe_chunk_RELO>(1);
  e->grel->relo[0] = {12, CMPBE_RELO_KIND_PSV_DISPLACEMENT, 0};
  // After the five default values come five pointers, of which only spdc and pdsc are set. The
  // text therefore has two blocks inside .svtx.
  e->svtx = b.make<cmpbe_chunk_SVTX>();
  *e->svtx = {1, 2, 3, 4, 5, nullptr, b.make<cmpbe_chunk_SPDc>(), nullptr, nullptr, b.make<cmpbe_chunk_PDSC>()};
  e->svtx->spdc->preload_compute = 7;
  *e->svtx->pdsc = {1, 2, 3};
  e->fd3d = b.make<cmpbe_chunk_FD3D>();
  e->fd3d->output_type = CMPBE_FD3D_DEPTH_GENERAL;
  e->xpta = b.make<cmpbe_chunk_XPTA>();
  e->xpta->nof_xptl = 1;
  e->xpta->xptl = b.array<cmpbe_chunk_XPTL>(1);
  e->xpta->xptl[0].sym_lhs_name = b.string("x");
  e->xpta->xptl[0].sym_lhs_offset = 3;
  e->xpta->xptl[0].nof_rhs = 1;
  e->xpta->xptl[0].xptr = b.array<cmpbe_chunk_XPTR>(1);
  // Offset, four constants and four swizzle values, then an optional name; the name is a pointer
  // and would print nothing if it were NULL.
  e->xpta->xptl[0].xptr[0] = {1, 2, 3, 4, 5, 0, 1, 2, 3, b.optionalString("y")};
  e->vlkn = b.make<cmpbe_chunk_VLKN>();
  *e->vlkn = {3, 44};
  e->objc = b.blob<cmpbe_chunk_OBJC>(8, 0x20);

  cmpbe_chunk_KERN &k = stage->kern;
  k.name = b.string("k");
  k.nof_kpar = 1;
  k.kpar = b.array<cmpbe_chunk_KPAR>(1);
  // Two embedded strings, so both names are printed even if empty.
  k.kpar[0] = {b.string("d"), b.string("un"), (cmpbe_chunk_KPAR_flags)1};
  k.workgroup_local_size = 64;
  k.thread_limit_hint = 128;
  // The workgroup size is optional, and its x, y and z of 8, 4 and 2 multiply to the 64 set as the
  // local size above.
  k.workgroup_size = b.make<cmpbe_chunk_KWGS>();
  *k.workgroup_size = {8, 4, 2};

  r->ssrc = b.make<cmpbe_chunk_SSRC>();
  // In this record shader_src is embedded and linked_shader_src is a pointer, hence the two
  // different string helpers.
  r->ssrc->extra = 1;
  r->ssrc->shader_src = b.string("src");
  r->ssrc->linked_shader_src = b.optionalString("lnk");
  r->d3ds = b.make<cmpbe_chunk_D3DS>();
  *r->d3ds = b.blob<cmpbe_chunk_D3DS>(4, 0x30);
  r->variants = b.optionalString("v");

  // From here on the lines must follow the order in which the text form lists the members, which
  // need not be the order of the assignments above.
  Lines l(".qvb2");
  rootLines(l, "VESK_TZIx", "4294967295", "7");
  l.open(".ccom").open(".cmmn").open(".vela").field(".lang", "OPENCL2").close();
  l.open(".sinp").field(".count", 1);
  // The callback adds the type's block only; the rest of a plain symbol is the same each time.
  plainSymbolLines(l, "p", [](Lines &t) { t.open(".tppr").field(".scalar_size", "64").close(); });
  l.close().open(".sout").field(".count", 1);
  plainSymbolLines(l, "w", [](Lines &t) { t.open(".tppw").field(".scalar_size", "8").close(); });
  l.close().open(".suni").field(".count", 1);
  // Written out in full because plainSymbolLines covers only symbols whose other values are zero.
  l.open(".symb")
      .string(".name", "u")
      .field(".flags", 127)
      .field(".semantics", "NUM_WORK_GROUPS")
      .field(".address", 16)
      .field(".binding", 1)
      .field(".location", 2)
      .open(".type")
      .open(".tpst")
      .field(".stride", 96)
      .field(".nof_members", 2)
      .string(".type_name", "S")
      .open(".tpse")
      .string(".name", "a")
      .field(".offset", 0)
      .field(".flags", 1)
      .field(".location", 5)
      .field(".semantics", 9)
      .open(".type")
      .open(".tpar")
      .field(".array_size", 4)
      .open(".element_type");
  scalarLines(l, ".tpge", "FLOAT", 4, "32");
  // Closes .element_type, .tpar, .type and .tpse, leaving .tpst open for the second member.
  l.close().close().close().close();
  // Array elements carry no index: each member opens another .tpse block with the same path.
  l.open(".tpse")
      .string(".name", "b")
      .field(".offset", 64)
      .field(".flags", 0)
      .field(".location", 6)
      .field(".semantics", 0)
      .open(".type")
      .open(".tpma")
      .field(".nof_columns", 2)
      .field(".is_row_major", 1)
      .field(".major_stride", 16);
  scalarLines(l, ".column_type", "SINT", 2, "16");
  // Closes .tpma, .type and .tpse.
  l.close().close().close();
  l.close().close(); // tpst, type
  // In a symbol each count stands directly before its own elements, unlike in the executable
  // further down, where both counts precede both arrays.
  l.field(".nof_rloc", 1)
      .open(".rloc")
      .field(".sym_idx", 1)
      .field(".uni_offset", 2)
      .field(".reg_offset", 3)
      .field(".size", 4)
      .close()
      .field(".nof_relo", 1)
      .open(".relo")
      .field(".offset", 8)
      .field(".kind", "ABS32")
      .field(".section_idx", 1)
      .close()
      .field(".nof_fixp", 1)
      .open(".fixp")
      .field(".kind", 5)
      .field(".offset", 6)
      .field(".value", 7)
      .field(".needs_high", 1)
      .close()
      .open(".sini")
      .field(".count", 2)
      .field(".values", 10)
      .field(".values", "4294967295")
      .close()
      .close(); // symb
  l.close().open(".simg").field(".count", 1);
  // The pointed type nests inside .tppo, so three blocks are opened and closed here; the .type
  // around them belongs to plainSymbolLines.
  plainSymbolLines(l, "i", [](Lines &t) {
    t.open(".tppo")
        .field(".scalar_size", "32")
        .field(".address_space", "GLOBAL")
        .open(".pointed_type")
        .open(".tpqu")
        .field(".scalar_size", "16")
        .close()
        .close()
        .close();
  });
  l.close().open(".ssmp").field(".count", 1);
  plainSymbolLines(l, "s", [](Lines &t) { t.open(".tpsa").field(".kind", 3).close(); });
  l.close().open(".s3bo").field(".count", 1);
  // The member inside the block is a TPSE like those of the structure, so its zero fields are
  // listed as well.
  plainSymbolLines(l, "bo", [](Lines &t) {
    t.open(".tpib")
        .field(".layout", 5)
        .field(".kind", "STORAGE_BLOCK")
        .field(".stride", 4)
        .field(".nof_members", 1)
        .open(".tpse")
        .string(".name", "m")
        .field(".offset", 0)
        .field(".flags", 0)
        .field(".location", 0)
        .field(".semantics", 0)
        .open(".type")
        .open(".tpac")
        .field(".offset", 12)
        .close()
        .close()
        .close()
        .string(".instance_name", "inst")
        .close();
  });
  l.close().open(".ubuf").field(".count", 2).field(".sizes", 64).field(".sizes", 128).close();
  // Members left NULL in the executable and its .svtx leave no trace in this chain, while embedded
  // ones such as .fsha have to be listed.
  l.field(".nof_ebin", 1)
      .open(".ebin")
      .field(".rt_num", 1)
      .field(".aux_idx", 2)
      .field(".nof_rloc", 1)
      .field(".nof_epta", 1)
      .open(".rloc")
      .field(".sym_idx", 9)
      .field(".uni_offset", 8)
      .field(".reg_offset", 7)
      .field(".size", 6)
      .close()
      .open(".epta")
      .string(".sym_lhs_name", "l")
      .field(".sym_lhs_offset", 4)
      .string(".sym_rhs_name", "r")
      .field(".sym_rhs_offset", 8)
      .close()
      .field(".data_section_offset", 4)
      .open(".fsha")
      .field(".tls_size", 1)
      .field(".offset", 2)
      .field(".nof_reg", 3)
      .field(".nof_rmu", 4)
      .field(".flags", 838665727)
      .field(".variant", 16383)
      .close()
      .string(".entrypoint_name", "main")
      .blob(".dbug", 4)
      .open(".grel")
      .field(".nof_global_relo", 1)
      .open(".relo")
      .field(".offset", 12)
      .field(".kind", "PSV_DISPLACEMENT")
      .field(".section_idx", 0)
      .close()
      .close()
      .open(".svtx")
      .field(".default_image_srt", 1)
      .field(".default_texture_srt", 2)
      .field(".default_sampler_srt", 3)
      .field(".default_attribute_srt", 4)
      .field(".default_uniform_srt", 5)
      .open(".spdc")
      .field(".preload_compute", 7)
      .close()
      .open(".pdsc")
      .field(".varying0", 1)
      .field(".varying1", 2)
      .field(".primary_shader_wait", 3)
      .close()
      .close()
      .open(".fd3d")
      .field(".output_type", "DEPTH_GENERAL")
      .close()
      .open(".xpta")
      .field(".nof_xptl", 1)
      .open(".xptl")
      .string(".sym_lhs_name", "x")
      .field(".sym_lhs_offset", 3)
      .field(".nof_rhs", 1)
      .open(".xptr")
      .field(".offset", 1)
      .field(".constant_0", 2)
      .field(".constant_1", 3)
      .field(".constant_2", 4)
      .field(".constant_3", 5)
      .field(".swizzle_x", 0)
      .field(".swizzle_y", 1)
      .field(".swizzle_z", 2)
      .field(".swizzle_w", 3)
      .string(".sym_rhs_name", "y")
      .close()
      .close()
      .close()
      .open(".vlkn")
      .field(".used_set_bitmask", 3)
      .field(".offset_first_sw_blend", 44)
      .close()
      .blob(".objc", 8)
      .close(); // ebin
  l.close();  // cmmn
  // The kernel follows the common block and lies inside .ccom, which the last close of this chain
  // ends.
  l.open(".kern")
      .string(".name", "k")
      .field(".nof_kpar", 1)
      .open(".kpar")
      .string(".declared_name", "d")
      .string(".uniform_name", "un")
      .field(".flags", 1)
      .close()
      .field(".workgroup_local_size", 64)
      .field(".thread_limit_hint", 128)
      .open(".workgroup_size")
      .field(".x", 8)
      .field(".y", 4)
      .field(".z", 2)
      .close()
      .close()
      .close(); // kern, ccom
  l.open(".ssrc").field(".extra", 1).string(".shader_src", "src").string(".linked_shader_src", "lnk").close();
  // The third blob of the text, so it is numbered 2; swapping blob calls would renumber them.
  l.blob(".d3ds", 4).string(".variants", "v");
  // The text() call closes .qvb2, so it has to be the last use of l.
  return {"CCOM", r, l.text()};
}

// ---- CFRA: outputs with a type, local storage, blend mode, alpha channels, an SPDf with two render targets ---

Container fragment(Builder &b) {
  cmpbe_chunk_QVB2 *r = root(b, CMPBE_VEHW_CORE_Q10X, 0, 0);
  auto *stage = r->cfra = b.make<cmpbe_chunk_CFRA>();
  auto *svtx = b.make<cmpbe_chunk_SVTX>();
  svtx->spdf = b.make<cmpbe_chunk_SPDf>();
  // The four arrays of this record share rt_count, so each must have two elements.
  cmpbe_chunk_SPDf &f = *svtx->spdf;
  f.r62_alias = 1;
  f.preload_fragment = 0xFFFF;
  f.rt_count = 2;
  f.rt_index = b.array<uint8_t>(2);
  f.rt_index[0] = 0;
  // The largest value a one-byte index can hold.
  f.rt_index[1] = 255;
  f.size = b.array<cmpbe_chunk_TPGE_scalar_size>(2);
  f.size[0] = CMPBE_TPGE_SCALAR_SIZE_16;
  f.size[1] = CMPBE_TPGE_SCALAR_SIZE_64;
  f.type = b.array<cmpbe_chunk_TPGE_scalar_type>(2);
  f.type[0] = CMPBE_TPGE_SCALAR_TYPE_FLOAT;
  f.type[1] = CMPBE_TPGE_SCALAR_TYPE_BOOL;
  f.return_addr = b.array<uint32_t>(2);
  f.return_addr[0] = 0x100;
  f.return_addr[1] = 0x200;
  smallCommon(b, stage->cmmn, CMPBE_VELA_LANG_ESSL320, svtx);
  stage->output_vars = b.make<cmpbe_chunk_FOTV>();
  stage->output_vars->nb_outputs = 1;
  stage->output_vars->outputs = b.array<cmpbe_chunk_OUTV>(1);
  cmpbe_chunk_OUTV &o = stage->output_vars->outputs[0];
  o.name = b.string("color");
  // Three components give a stride of 12, which scalarLines computes in the same way for the text.
  o.type.tpge = b.scalar(CMPBE_TPGE_SCALAR_TYPE_UINT, 3, CMPBE_TPGE_SCALAR_SIZE_8);
  o.location = 2;
  o.nb_locations_used = 1;
  stage->lcal = b.make<cmpbe_chunk_LCAL>();
  stage->lcal->local_storage_size = 200;
  stage->bldm = b.make<cmpbe_chunk_BLDM>();
  stage->bldm->flags = (cmpbe_chunk_BLDM_flags)32767;
  stage->alpha_info = b.make<cmpbe_chunk_AINF>();
  stage->alpha_info->count = 1;
  stage->alpha_info->achn = b.array<cmpbe_chunk_ACHN>(1);
  // The last three numbers are the render target, the sampler component and the uniform component,
  // all different so that a mix-up shows.
  stage->alpha_info->achn[0] = {b.string("smp"), b.string(""), CMPBE_ACHN_KIND_UNIFORM_X_SAMPLER, 1, 2, 3};

  Lines l(".qvb2");
  rootLines(l, "VESK_Q10x", "0", "0");
  l.open(".cfra");
  // The text lists each array in full before the next, not target by target. Sizes and types are
  // expected as numbers here: 16 and 64 bits print as 1 and 3, FLOAT and BOOL as 1 and 4, though a
  // TPGE shows names. The return addresses 0x100 and 0x200 become 256 and 512.
  smallCommonLines(l, "ESSL320", [](Lines &t) {
    t.open(".svtx")
        .field(".default_image_srt", 0)
        .field(".default_texture_srt", 0)
        .field(".default_sampler_srt", 0)
        .field(".default_attribute_srt", 0)
        .field(".default_uniform_srt", 0)
        .open(".spdf")
        .field(".r62_alias", 1)
        .field(".preload_fragment", 65535)
        .field(".rt_count", 2)
        .field(".rt_index", 0)
        .field(".rt_index", 255)
        .field(".size", 1)
        .field(".size", 3)
        .field(".type", 1)
        .field(".type", 4)
        .field(".return_addr", 256)
        .field(".return_addr", 512)
        .close()
        .close();
  });
  l.open(".output_vars").field(".nb_outputs", 1).open(".outputs").string(".name", "color").open(".type");
  scalarLines(l, ".tpge", "UINT", 3, "8");
  // Closes .type, then after the two numbers .outputs and .output_vars.
  l.close().field(".location", 2).field(".nb_locations_used", 1).close().close();
  l.open(".lcal").field(".local_storage_size", 200).close();
  l.open(".bldm").field(".flags", 32767).close();
  l.open(".alpha_info")
      .field(".count", 1)
      .open(".achn")
      .string(".sampler_name", "smp")
      .string(".uniform_name", "")
      .field(".kind", "UNIFORM_X_SAMPLER")
      .field(".rt", 1)
      .field(".sampler_component", 2)
      .field(".uniform_component", 3)
      .close()
      .close();
  l.close();
  return {"CFRA", r, l.text()};
}

// ---- CVER: position symbols, views, SPDv -----------------------------------------------------------------------

Container vertex(Builder &b) {
  // The minor revision of -2 is expected as 4294967294 in the text below.
  cmpbe_chunk_QVB2 *r = root(b, CMPBE_VEHW_CORE_Q26X, 2, -2);
  auto *stage = r->cver = b.make<cmpbe_chunk_CVER>();
  auto *svtx = b.make<cmpbe_chunk_SVTX>();
  svtx->spdv = b.make<cmpbe_chunk_SPDv>();
  svtx->spdv->preload_vertex = 9;
  // The common block only stores the svtx pointer, so the record could still be changed
  // afterwards.
  smallCommon(b, stage->cmmn, CMPBE_VELA_LANG_ESSL1, svtx);
  stage->gpos = b.make<cmpbe_chunk_GPOS>();
  *stage->gpos = {(cmpbe_chunk_GPOS_kind)1, b.string("pa"), b.string("pb")};
  stage->vmvw = b.make<cmpbe_chunk_VMVW>();
  stage->vmvw->num_views = 2;

  Lines l(".qvb2");
  rootLines(l, "VESK_Q26x", "2", "4294967294");
  l.open(".cver");
  smallCommonLines(l, "ESSL1", [](Lines &t) {
    t.open(".svtx");
    // All five defaults are zero because the record came from make(); they are printed
    // nonetheless, being plain fields.
    for (const char *name : {".default_image_srt", ".default_texture_srt", ".default_sampler_srt",
                             ".default_attribute_srt", ".default_uniform_srt"})
      t.field(name, 0);
    t.open(".spdv").field(".preload_vertex", 9).close().close();
  });
  // The kind is expected as the number 1 and not as a name.
  l.open(".gpos").field(".kind", "1").string(".sym_a_name", "pa").string(".sym_b_name", "pb").close();
  l.open(".vmvw").field(".num_views", 2).close();
  l.close();
  return {"CVER", r, l.text()};
}

// ---- CTSC and CTSE: tessellation, SPDb ----------------------------------------------------------------------------

void tessellation(cmpbe_chunk_MTES &m) {
  // Used by both tessellation stages. The values are positional and must stay in step with
  // tessellationLines, which lists them in the same order.
  m = {3, CMPBE_MTES_PRIMITIVE_MODE_QUADS, CMPBE_MTES_VERTEX_SPACING_POW2, CMPBE_MTES_ORDERING_CW, 1, 64, 1, 4};
}

void tessellationLines(Lines &t) {
  t.open(".mtes")
      .field(".n_vertices", 3)
      .field(".primitive_mode", "QUADS")
      .field(".vertex_spacing", "POW2")
      .field(".ordering", "CW")
      .field(".point_mode", 1)
      .field(".max_tessfactor", 64)
      .field(".has_control_point_phase", 1)
      .field(".n_vertices_in", 4)
      .close();
}

Container tessControl(Builder &b) {
  cmpbe_chunk_QVB2 *r = root(b, CMPBE_VEHW_CORE_TWOX, 1, 1);
  auto *stage = r->ctsc = b.make<cmpbe_chunk_CTSC>();
  auto *svtx = b.make<cmpbe_chunk_SVTX>();
  // Two different halves make a swap visible: 0x12345678 is 305419896 and 0x9ABCDEF0 is 2596069104
  // in the text.
  svtx->spdb = b.make<cmpbe_chunk_SPDb>();
  *svtx->spdb = {0x12345678, 0x9ABCDEF0};
  smallCommon(b, stage->cmmn, CMPBE_VELA_LANG_ESSL310, svtx);
  stage->workgroup_local_size = 33;
  tessellation(stage->mtes);

  Lines l(".qvb2");
  rootLines(l, "VESK_TWOx", "1", "1");
  l.open(".ctsc");
  smallCommonLines(l, "ESSL310", [](Lines &t) {
    t.open(".svtx");
    for (const char *name : {".default_image_srt", ".default_texture_srt", ".default_sampler_srt",
                             ".default_attribute_srt", ".default_uniform_srt"})
      t.field(name, 0);
    t.open(".spdb").field(".ffbd_hi", 305419896).field(".ffbd_lo", 2596069104u).close().close();
  });
  // The local size belongs to the stage and comes between the common block and .mtes.
  l.field(".workgroup_local_size", 33);
  tessellationLines(l);
  l.close();
  return {"CTSC", r, l.text()};
}

Container tessEvaluation(Builder &b) {
  cmpbe_chunk_QVB2 *r = root(b, CMPBE_VEHW_CORE_TXEX, 3, 0);
  auto *stage = r->ctse = b.make<cmpbe_chunk_CTSE>();
  // Without an svtx the executable has no .svtx block, which is why the callback below adds
  // nothing.
  smallCommon(b, stage->cmmn, CMPBE_VELA_LANG_SPIRV, nullptr);
  tessellation(stage->mtes);

  Lines l(".qvb2");
  rootLines(l, "VESK_TXEx", "3", "0");
  l.open(".ctse");
  smallCommonLines(l, "SPIRV", [](Lines &) {});
  tessellationLines(l);
  l.close();
  return {"CTSE", r, l.text()};
}

// ---- CGEO: geometry and its counts ----------------------------------------------------------------------------

Container geometry(Builder &b) {
  cmpbe_chunk_QVB2 *r = root(b, CMPBE_VEHW_CORE_Q36X, 0, 1);
  auto *stage = r->cgeo = b.make<cmpbe_chunk_CGEO>();
  smallCommon(b, stage->cmmn, CMPBE_VELA_LANG_ESSL3, nullptr);
  // Positional values in the order of the .mgeo lines below; 300 vertices do not fit in one byte.
  stage->mgeo = {2, 300, 1, CMPBE_MGEO_INPUT_TRIANGLES_ADJACENCY, CMPBE_MGEO_OUTPUT_TRIANGLE_STRIP, 15, 3, 6};
  stage->gsvc = b.make<cmpbe_chunk_GSVC>();
  // The number of layers is also the length of index_counts, so the two must change together.
  stage->gsvc->nof_layers = 2;
  stage->gsvc->index_counts = b.array<uint32_t>(2);
  stage->gsvc->index_counts[0] = 11;
  stage->gsvc->index_counts[1] = 12;
  stage->gsvc->nof_vertices = 13;
  stage->gsvc->primitives_generated = 14;

  Lines l(".qvb2");
  rootLines(l, "VESK_Q36x", "0", "1");
  l.open(".cgeo");
  smallCommonLines(l, "ESSL3", [](Lines &) {});
  l.open(".mgeo")
      .field(".n_invocations", 2)
      .field(".max_vertices", 300)
      .field(".layered_rendering", 1)
      .field(".input_primitive_mode", "TRIANGLES_ADJACENCY")
      .field(".output_primitive_mode", "TRIANGLE_STRIP")
      .field(".stream_mask", 15)
      .field(".rasterizer_pos_slot", 3)
      .field(".nb_patch_vertices", 6)
      .close();
  l.open(".gsvc")
      .field(".nof_layers", 2)
      .field(".index_counts", 11)
      .field(".index_counts", 12)
      .field(".nof_vertices", 13)
      .field(".primitives_generated", 14)
      .close();
  l.close();
  return {"CGEO", r, l.text()};
}

// ---- CBLE: the blend stage, with its own executable and no common block ---------------------------------------

Container blend(Builder &b) {
  cmpbe_chunk_QVB2 *r = root(b, CMPBE_VEHW_CORE_Q12X, 5, 5);
  auto *stage = r->cble = b.make<cmpbe_chunk_CBLE>();
  // The executable is embedded, so smallExecutable() cannot supply it. It gets the same 4 code
  // bytes and is otherwise zero, so smallExecutableLines still fits.
  stage->ebin.objc = b.blob<cmpbe_chunk_OBJC>(4, 0x40);
  stage->ubuf.count = 1;
  stage->ubuf.sizes = b.array<uint32_t>(1);
  stage->ubuf.sizes[0] = 16;

  Lines l(".qvb2");
  rootLines(l, "VESK_Q12x", "5", "5");
  l.open(".cble");
  // The .suni and .svar tables were never set; zeroed by make(), they print with count 0.
  emptySymbolsLines(l, ".suni");
  l.open(".ubuf").field(".count", 1).field(".sizes", 16).close();
  emptySymbolsLines(l, ".svar");
  smallExecutableLines(l, [](Lines &) {});
  l.close();
  return {"CBLE", r, l.text()};
}

} // namespace

// Braces evaluate their elements from left to right, so the arena sees its requests in a fixed
// order. The export test pairs these containers by index with the compiled fixtures, so the order
// here must match theirs.
std::vector<Container> containers(Arena &arena) {
  Builder b(arena);
  return {compute(b), fragment(b), vertex(b), tessControl(b), tessEvaluation(b), geometry(b), blend(b)};
}

// Sets seen[id] for the record and everything below it, without clearing earlier marks, so several
// trees can be collected into one vector. The vector must already have an entry for each tag id.
void collectTags(uint32_t id, const void *record, std::vector<bool> &seen) {
  using namespace cmpbep;
  seen[id] = true;
  const cmpbe_chunk_tag_desc &desc = cmpbe_chunk_tags[id];
  // Strings and blocks have no nested records, so marking them is enough.
  if (desc.payload != CMPBE_CHUNK_PAYLOAD_FIELDS)
    return;
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_CHUNK:
      collectTags(field.tag, memberAddress(record, field.offset), seen);
      break;
    // Each union alternative is a field of its own; the pointers that are NULL are skipped, so
    // only the chosen kind is marked.
    case CMPBE_CHUNK_FIELD_OPTIONAL:
    case CMPBE_CHUNK_FIELD_UNION:
      if (const void *member = loadPointer(record, field.offset))
        collectTags(field.tag, member, seen);
      break;
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      const auto *elements = static_cast<const uint8_t *>(loadPointer(record, field.offset));
      // With a count of 0 the loop does not run, so a NULL array is never followed. The cast to
      // size_t keeps the offset from wrapping at 32 bits.
      for (uint32_t e = 0; e < arrayCount(record, field); ++e)
        collectTags(field.tag, elements + (size_t)e * cmpbe_chunk_tags[field.tag].record_size, seen);
      break;
    }
    // The remaining kinds hold plain values or nothing, so there is no record to descend into.
    default:
      break;
    }
  }
}

} // namespace golden
